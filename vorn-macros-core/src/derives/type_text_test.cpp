/*
 * Exercises `parse_type_text` on texts that are valid, malformed or nested too deeply. One table
 * pairs each text with its printed tokens, the other with its error message, and both check that
 * the literal's span is used throughout.
 */
#include "derives/type_text.h"

#include <gtest/gtest.h>

namespace vorn::macros::derives {
namespace {

// Passed to every call, so a token or error placed anywhere else is noticed.
constexpr Span kLiteral{42};

// Type texts as `try_from` holds them, and the tokens they become.
TEST(TypeText, TokenizesAndParsesTypes) {
  struct Case {
    std::string_view text, tokens;
  };
  // Blanks around the text vanish, and the two closing brackets of `Vec<Vec<u8>>` print joined as
  // `>>`.
  const Case cases[] = {
      {"i64", "i64"},
      {"  ::std::vec::Vec<u8>  ", ":: std :: vec :: Vec < u8 >"},
      {"&'static str", "& 'static str"},
      {"[u8; 4usize]", "[u8 ; 4usize]"},
      {"(i32, Option<String>)", "(i32 , Option < String >)"},
      {"Box<dyn Fn(i32) -> i64 + Send + 'a>", "Box < dyn Fn (i32) -> i64 + Send + 'a >"},
      {"<T as Iterator>::Item", "< T as Iterator >:: Item"},
      {"r#type::Kind", "r#type :: Kind"},
      {"Größe", "Größe"},
      {"Vec<Vec<u8>>", "Vec < Vec < u8 >>"},
  };
  for (const Case& c : cases) {
    auto ty = parse_type_text(c.text, kLiteral);
    // Has to be an ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(ty) << c.text << ": " << ty.error().message();
    EXPECT_EQ(ty->tokens.to_string(), c.tokens) << c.text;
    for (const TokenTree& t : ty->tokens) EXPECT_EQ(t.span(), kLiteral) << c.text;
  }
}

TEST(TypeText, ErrorsAreAtTheLiteral) {
  struct Case {
    std::string_view text, message;
  };
  // The failures come from different stages: `(i64` stops the tokenizer, `Vec<` the type parser,
  // and `i64 i32` the final check for leftover tokens.
  const Case cases[] = {
      {"", "unexpected end of input, expected type"},
      {"Vec<", "unexpected end of input, expected type"},
      {"(i64", "unclosed delimiter"},
      {"i64)", "unexpected closing delimiter"},
      {"[i64)", "unexpected closing delimiter"},
      {"i64 i32", "unexpected token"},
      {"i64 \u20ac", "unexpected character `\u20ac`"},
      {"\"unterminated", "unterminated literal"},
  };
  for (const Case& c : cases) {
    auto ty = parse_type_text(c.text, kLiteral);
    ASSERT_FALSE(ty) << c.text;
    EXPECT_EQ(ty.error().message(), c.message) << c.text;
    EXPECT_EQ(ty.error().messages().front().start, kLiteral) << c.text;
    EXPECT_EQ(ty.error().messages().front().end, kLiteral) << c.text;
  }
}

TEST(TypeText, DeepNestingIsAnErrorNotACrash) {
  // Past the parser's limit, then past the tokenizer's.
  for (auto [depth, message] : {std::pair{200, "type nested too deeply"}, std::pair{10000, "delimiters nested too deeply"}}) {
    // The parentheses balance, so depth is the sole reason for refusal: 200 gives a text of 400
    // bytes that still gets through the tokenizer.
    std::string deep = std::string(depth, '(') + std::string(depth, ')');
    auto ty = parse_type_text(deep, kLiteral);
    ASSERT_FALSE(ty) << depth;
    EXPECT_EQ(ty.error().message(), message) << depth;
  }
}

}  // namespace
}  // namespace vorn::macros::derives
