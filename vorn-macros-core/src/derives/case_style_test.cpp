/*
 * Runs fixed tables of names through `rename_all` and compares each result byte for byte with the
 * expected text, so the literals must stay UTF-8. The word-splitting styles and the whole-name
 * styles have separate tables, because the former drop separators and the latter keep them.
 * Separate tests cover a byte that is not UTF-8 and the exact matching of `parse_case_style`.
 */
#include "derives/case_style.h"

#include <gtest/gtest.h>

namespace vorn::macros::derives {
namespace {

// Rows fill these fields by position and all of them have one type, so a swapped pair still
// compiles and checks the wrong style. In `HTTP2Server` the digit carries the upper mode on, so
// the cut falls before `S` and gives `HTTP2` and `Server`.
struct WordCase {
  std::string_view name, snake, screaming, kebab, camel, pascal;
};

// The word-splitting styles, one row per name.
constexpr WordCase kWordCases[] = {
    {"IOError", "io_error", "IO_ERROR", "io-error", "ioError", "IoError"},
    {"XMLNodeList", "xml_node_list", "XML_NODE_LIST", "xml-node-list", "xmlNodeList", "XmlNodeList"},
    {"UserID", "user_id", "USER_ID", "user-id", "userId", "UserId"},
    {"a1B", "a1_b", "A1_B", "a1-b", "a1B", "A1B"},
    {"ABCd", "ab_cd", "AB_CD", "ab-cd", "abCd", "AbCd"},
    {"aBC", "a_bc", "A_BC", "a-bc", "aBc", "ABc"},
    {"foo__bar", "foo_bar", "FOO_BAR", "foo-bar", "fooBar", "FooBar"},
    {"iOS", "i_os", "I_OS", "i-os", "iOs", "IOs"},
    {"ABC", "abc", "ABC", "abc", "abc", "Abc"},
    {"_leading", "leading", "LEADING", "leading", "leading", "Leading"},
    {"_", "", "", "", "", ""},
    {"__", "", "", "", "", ""},
    {"snake_case_name", "snake_case_name", "SNAKE_CASE_NAME", "snake-case-name", "snakeCaseName", "SnakeCaseName"},
    {"HTTP2Server", "http2_server", "HTTP2_SERVER", "http2-server", "http2Server", "Http2Server"},
    // Unicode letters: the final sigma ends a word, the sharp s upper-cases to two letters, an
    // uncased letter carries the mode of the letters before it.
    {"Σ", "ς", "Σ", "ς", "ς", "Σ"},
    {"ΣΑΣ_ΣΑΣ", "σας_σας", "ΣΑΣ_ΣΑΣ", "σας-σας", "σαςΣας", "ΣαςΣας"},
    {"straße", "straße", "STRASSE", "straße", "straße", "Straße"},
    {"ßig", "ßig", "SSIG", "ßig", "ßig", "SSig"},
    {"ÉtéÀParis", "été_à_paris", "ÉTÉ_À_PARIS", "été-à-paris", "étéÀParis", "ÉtéÀParis"},
    {"a名B", "a名_b", "A名_B", "a名-b", "a名B", "A名B"},
    {"名前Id", "名前id", "名前ID", "名前id", "名前id", "名前id"},
    {"a·b", "a_b", "A_B", "a-b", "aB", "AB"},
    {"İx", "i̇x", "İX", "i̇x", "i̇x", "İx"},
};

TEST(RenameAll, WordStylesFollowTheWordRules) {
  for (const WordCase& c : kWordCases) {
    EXPECT_EQ(rename_all(c.name, CaseStyle::Snake), c.snake) << c.name;
    EXPECT_EQ(rename_all(c.name, CaseStyle::ScreamingSnake), c.screaming) << c.name;
    EXPECT_EQ(rename_all(c.name, CaseStyle::Kebab), c.kebab) << c.name;
    EXPECT_EQ(rename_all(c.name, CaseStyle::Camel), c.camel) << c.name;
    EXPECT_EQ(rename_all(c.name, CaseStyle::Pascal), c.pascal) << c.name;
  }
}

struct WholeCase {
  std::string_view name, lower, upper;
};

// The whole-name styles keep separators and map every letter.
constexpr WholeCase kWholeCases[] = {
    {"foo__bar", "foo__bar", "FOO__BAR"},
    {"IOError", "ioerror", "IOERROR"},
    {"_leading", "_leading", "_LEADING"},
    {"_", "_", "_"},
    {"Σ", "σ", "Σ"},
    {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},
    {"ΣΑΣ_ΣΑΣ", "σας_σας", "ΣΑΣ_ΣΑΣ"},
    {"AΣB", "aσb", "AΣB"},
    {"straße", "straße", "STRASSE"},
    {"ﬁle", "ﬁle", "FILE"},
    {"İx", "i̇x", "İX"},
    {"a·b", "a·b", "A·B"},
};

TEST(RenameAll, WholeNameStylesKeepSeparators) {
  for (const WholeCase& c : kWholeCases) {
    // A lone capital sigma gives `σ` here but `ς` in the word table: this path needs a cased
    // letter before it, the word path only the end of the word.
    EXPECT_EQ(rename_all(c.name, CaseStyle::Lower), c.lower) << c.name;
    EXPECT_EQ(rename_all(c.name, CaseStyle::Upper), c.upper) << c.name;
  }
}

TEST(RenameAll, BytesThatAreNotUtf8AreSeparators) {
  // The literal is split after `\xff` because `c` and `d` are hex digits and would be read as part
  // of the escape.
  EXPECT_EQ(rename_all("ab\xff" "cd", CaseStyle::Snake), "ab_cd");
  EXPECT_EQ(rename_all("ab\xff" "cd", CaseStyle::Upper), "AB\xff" "CD");
}

TEST(CaseStyle, ParsesExactlyTheSevenNames) {
  for (const CaseStyleName& n : kCaseStyles) EXPECT_EQ(parse_case_style(n.text), n.style) << n.text;
  // Near misses in letter case, separator and trailing space, plus the empty text, must all be
  // refused.
  for (std::string_view bad : {"Snake", "snake-case", "SNAKE_CASE", "", "lowercase "}) {
    EXPECT_FALSE(parse_case_style(bad)) << bad;
  }
}

}  // namespace
}  // namespace vorn::macros::derives
