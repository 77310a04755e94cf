/*
 * Checks what decode_literal makes of a literal's source text, and how parse_lit_str and
 * parse_lit_bool take literals off a token stream. The decoding tests hand text straight to
 * decode_literal. The parser tests tokenize a source string first and read it through a
 * ParseStream, so they also depend on the tokenizer.
 */
#include "vorn/macros/syntax/literal.h"

#include <gtest/gtest.h>

#include "testing/tokenize.h"

namespace vorn::macros::syntax {
namespace {

using Kind = LitValue::Kind;
using namespace std::string_literals;

TEST(DecodeLiteral, DecodesEveryKind) {
  struct Case {
    std::string text;
    Kind kind;
    // Rows whose value holds a NUL byte use the `s` suffix: built from a plain char pointer, the
    // string would end at the first NUL.
    std::string value;
    // What follows the literal proper. `0xff_u8` gives value `ff` and suffix `u8`, with the radix
    // prefix and underscore dropped.
    std::string suffix;
  } cases[] = {
      {R"("a\nb\t\"\\\0")", Kind::Str, "a\nb\t\"\\\0"s, ""},
      {R"("\x41\u{1F600}\u{e_9}")", Kind::Str, "A\xF0\x9F\x98\x80\xC3\xA9", ""},
      {"\"one \\\n   two\"", Kind::Str, "one two", ""},
      {R"(r"C:\path")", Kind::Str, R"(C:\path)", ""},
      {R"(r##"a "# b"##)", Kind::Str, R"(a "# b)", ""},
      {R"(b"\xff\x00")", Kind::ByteStr, "\xff\x00"s, ""},
      {R"(br#"\n"#)", Kind::ByteStr, R"(\n)", ""},
      {R"(c"nul")", Kind::CStr, "nul", ""},
      {R"('x')", Kind::Char, "x", ""},
      {R"('\'')", Kind::Char, "'", ""},
      {"'\xC3\xA9'", Kind::Char, "\xC3\xA9", ""},
      {R"(b'\xff')", Kind::Byte, "\xff", ""},
      {"3usize", Kind::Int, "3", "usize"},
      {"0", Kind::Int, "0", ""},
      {"1_000i64", Kind::Int, "1000", "i64"},
      {"0xff_u8", Kind::Int, "ff", "u8"},
      {"0b1010", Kind::Int, "1010", ""},
      {"1.5", Kind::Float, "1.5", ""},
      {"1e-3f32", Kind::Float, "1e-3", "f32"},
      {"2f64", Kind::Float, "2", "f64"},
      {R"("s"suffix)", Kind::Str, "s", "suffix"},
      // Plain runs around escapes, and CR LF kept as written.
      {"\"a\r\nb\r\n\"", Kind::Str, "a\r\nb\r\n", ""},
      {R"("\n\tselect 1 from t\\")", Kind::Str, "\n\tselect 1 from t\\", ""},
      {R"("long run\x41 and more\u{41}")", Kind::Str, "long runA and moreA", ""},
  };
  for (const Case& c : cases) {
    auto v = decode_literal(c.text);
    // A failed ASSERT leaves the test, so the lines below never dereference an error result.
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(v->kind, c.kind) << c.text;
    EXPECT_EQ(v->value, c.value) << c.text;
    EXPECT_EQ(v->suffix, c.suffix) << c.text;
  }
}

TEST(DecodeLiteral, IntegerValues) {
  // Sixteen F digits are 2^64 - 1, the largest uint64_t. The next literal is one larger: it still
  // decodes, but has no int_value.
  EXPECT_EQ(decode_literal("0xFFFF_FFFF_FFFF_FFFF")->int_value, UINT64_MAX);
  EXPECT_FALSE(decode_literal("18446744073709551616")->int_value.has_value());
  EXPECT_EQ(decode_literal("0o17")->int_value, 15u);
  EXPECT_EQ(decode_literal("42u32")->int_value, 42u);
}

TEST(DecodeLiteral, RejectsMalformedText) {
  for (const char* text : {R"("\q")", R"("\u{110000}")", R"("\u{D800}")", R"("\x80")", R"(b"\u{41}")",
                           "'ab'", R"("open)", R"(r#"x")", "0x", "x", "\"a\rb\"", "\"ab\r\"",
                           "\"\r\"", R"("ok so far \q")"}) {
    EXPECT_FALSE(decode_literal(text)) << text;
  }
}

TEST(ParseLitStr, AcceptsPlainAndRawStringsOnly) {
  struct Case {
    const char* src;
    const char* value;  // null: fails with "expected string literal"
  } cases[] = {
      {R"("select 1")", "select 1"}, {R"(r#"a"b"#)", "a\"b"}, {"⟦ \"in group\" ⟧", "in group"},
      {"1", nullptr},                {R"(b"x")", nullptr},    {"ident", nullptr},
      {R"("x"suffix)", nullptr},
  };
  for (const Case& c : cases) {
    TokenStream ts = testing::tokenize(c.src);
    ParseStream in(ts);
    auto r = parse_lit_str(in);
    if (c.value != nullptr) {
      ASSERT_TRUE(r) << c.src;
      EXPECT_EQ(*r, c.value);
    } else {
      ASSERT_FALSE(r) << c.src;
      EXPECT_EQ(r.error().message(), "expected string literal");
    }
  }
}

TEST(ParseLitBool, AcceptsTrueAndFalse) {
  TokenStream ts = testing::tokenize("true false 1");
  ParseStream in(ts);
  // All three calls share one stream, so each success must consume its token for the next call to
  // see the following one.
  EXPECT_EQ(*parse_lit_bool(in), true);
  EXPECT_EQ(*parse_lit_bool(in), false);
  auto r = parse_lit_bool(in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "expected boolean literal");
}

}  // namespace
}  // namespace vorn::macros::syntax
