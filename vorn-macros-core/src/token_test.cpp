/*
 * Pins down the text forms that token.cpp produces and the names it accepts. Most tests are tables
 * of input and exact expected text, so a change in spacing, escaping or identifier rules shows up
 * as a differing string.
 */
#include "vorn/macros/token.h"

#include <gtest/gtest.h>

#include "testing/tokenize.h"

namespace vorn::macros {
namespace {

// The non-ASCII rows reach the slower Unicode path: the middle dot U+00B7 may continue a name but
// not start one, and a lone 0xff byte is ill-formed UTF-8.
TEST(IsValidIdent, AcceptsWhatTheCompilerAccepts) {
  struct Case {
    const char* name;
    bool raw;
    bool valid;
  } cases[] = {
      {"foo", false, true},   {"foo", true, true},    {"_", false, true},     {"_", true, false},
      {"self", false, true},  {"self", true, false},  {"Self", true, false},  {"super", true, false},
      {"crate", true, false}, {"type", true, true},   {"_x1", false, true},   {"1x", false, false},
      {"", false, false},     {"a-b", false, false},  {"a b", false, false},  {"r#x", false, false},
      {"été", false, true},   {"名前", false, true},  {"\xff", false, false}, {"a\u0301", false, true},
      {"Az_09", false, true}, {"9", false, false},    {"a$", false, false},   {"a\x7f", false, false},
      {"_é", false, true},    {"x\u00b7", false, true}, {"\u00b7", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_ident(c.name, c.raw), c.valid) << c.name << " raw=" << c.raw;
  }
}

TEST(TokenStream, RendersJointPunctuationGlued) {
  TokenStream ts = testing::tokenize("impl<'a> ::x::Y for r#Z { fn f() -> u8 { 1u8 } }");
  // The lifetime quote, `::` and `->` stay glued because their first marks are joint. Groups get a
  // space before them but none just inside.
  EXPECT_EQ(ts.to_string(), "impl < 'a > :: x :: Y for r#Z {fn f () -> u8 {1u8}}");
}

TEST(MakeStringLiteral, EscapesWhatAStringLiteralCannotHold) {
  using namespace std::string_literals;
  // The `s` suffix keeps the embedded NUL: as a plain C string the value would end there.
  EXPECT_EQ(make_string_literal("a\"b\\c\n\t\r\0d\x01\x7f é"s).text,
            R"("a\"b\\c\n\t\r\0d\u{1}\u{7f} é")");
  // Escapes at either end, alone, and none at all.
  struct Case {
    std::string value;
    const char* text;
  };
  for (const Case& c : {Case{"", R"("")"}, Case{"\"", R"("\"")"}, Case{"\n\n", R"("\n\n")"},
                        Case{"\\x y\"", R"("\\x y\"")"}, Case{"SELECT 1", R"("SELECT 1")"}}) {
    EXPECT_EQ(make_string_literal(c.value).text, c.text) << c.value;
  }
}

// A message quoting a path with invalid UTF-8 made the bridge fail on the token text.
TEST(MakeStringLiteral, InvalidUtf8BecomesReplacementCharacters) {
  // 0xff can never occur in UTF-8, and 0xe9 opens a sequence that `/` does not continue, so each
  // of the two bytes gets a replacement character of its own.
  EXPECT_EQ(make_string_literal("dir \xff\xe9/q").text, "\"dir \uFFFD\uFFFD/q\"");
}

TEST(MakeIntLiteral, DigitsThenSuffix) {
  struct Case {
    uint64_t value;
    const char* suffix;
    const char* text;
  };
  // UINT64_MAX has 20 digits and fills the digit buffer exactly.
  for (const Case& c : {Case{0, "", "0"}, Case{7, "usize", "7usize"}, Case{1234567890, "i64", "1234567890i64"},
                        Case{UINT64_MAX, "u64", "18446744073709551615u64"}}) {
    Literal l = make_int_literal(c.value, c.suffix, Span{5});
    EXPECT_EQ(l.text, c.text);
    EXPECT_EQ(l.span, Span{5});
  }
}

}  // namespace
}  // namespace vorn::macros
