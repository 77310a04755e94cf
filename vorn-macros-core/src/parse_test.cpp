/*
 * Tests how a ParseStream walks tokens and how is_keyword classifies words. The stream tests
 * tokenize a short text, in which ⟦ ⟧ write a group with Delimiter::None, then peek at or consume
 * tokens and compare names, spans or printed tokens. Position is the state that matters: next,
 * advance and the parse calls move it, while peeks leave it in place, so the order of calls within
 * a test is significant.
 */
#include "vorn/macros/parse.h"

#include <gtest/gtest.h>

#include "testing/tokenize.h"

namespace vorn::macros {
namespace {

TEST(ParseStream, LooksThroughInvisibleGroups) {
  // The empty group before `d` must yield no token of its own, since the loop dereferences ident()
  // without a check.
  TokenStream ts = testing::tokenize("a ⟦ ⟦ b ⟧ c ⟧ ⟦⟧ d");
  ParseStream in(ts);
  std::string seen;
  while (!in.empty()) seen += in.next().ident()->name;
  EXPECT_EQ(seen, "abcd");
}

TEST(ParseStream, SeesTheInvisibleGroupWhenAskedForIt) {
  TokenStream ts = testing::tokenize("⟦ x + 1 ⟧ ,");
  ParseStream in(ts);
  // Neither peek consumes anything: the group is still there for parse_group, which takes it whole
  // and leaves the comma next.
  ASSERT_TRUE(in.peek_group(Delimiter::None));
  EXPECT_TRUE(in.peek_ident("x"));  // transparent peek
  auto g = in.parse_group(Delimiter::None);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->tokens().to_string(), "x + 1");
  EXPECT_TRUE(in.peek_punct(","));
}

TEST(ParseStream, MultiCharacterPunctuationNeedsJointSpacing) {
  TokenStream joint = testing::tokenize("::");
  TokenStream apart = testing::tokenize(": :");
  EXPECT_TRUE(ParseStream(joint).peek_punct("::"));
  EXPECT_FALSE(ParseStream(apart).peek_punct("::"));
  EXPECT_TRUE(ParseStream(apart).peek_punct(":"));
}

TEST(ParseStream, ErrorsPointAtTheNextTokenOrTheScope) {
  TokenStream ts = testing::tokenize("a (b)");
  // Span{99} stands for the scope and is reported only once no token is left.
  ParseStream in(ts, Span{99});
  SpannedError at_token = in.error("expected `,`");
  EXPECT_EQ(at_token.message(), "expected `,`");
  EXPECT_EQ(at_token.span(), ts[0].span());

  // Consuming `a` and then the whole group empties the outer stream, so the next error falls back
  // to the scope's span.
  in.next();
  auto group = in.parse_group(Delimiter::Parenthesis);
  ASSERT_TRUE(group);
  SpannedError at_end = in.error("expected `,`");
  EXPECT_EQ(at_end.message(), "unexpected end of input, expected `,`");
  EXPECT_EQ(at_end.span(), Span{99});

  // A stream over a group's content has the closing delimiter as its end position, so running out
  // after `b` points there and not at 99.
  ParseStream inner = ParseStream::content(*group);
  inner.next();
  EXPECT_EQ(inner.error("expected `=`").span(), group->span_close);
}

TEST(ParseStream, IdentifiersRejectKeywordsButNotRawOnes) {
  struct Case {
    const char* src;
    const char* error;  // empty: parses
  } cases[] = {
      {"source", ""},
      {"r#type", ""},
      {"type", "expected identifier, found keyword `type`"},
      // Keywords at both ends of the table and of its sorted order, and near misses.
      {"abstract", "expected identifier, found keyword `abstract`"},
      {"gen", "expected identifier, found keyword `gen`"},
      {"Self", "expected identifier, found keyword `Self`"},
      {"yield", "expected identifier, found keyword `yield`"},
      {"Type", ""},
      {"selfish", ""},
      {"a", ""},
      {"zz", ""},
      {"_", "expected identifier"},
      {"1", "expected identifier"},
      {"", "unexpected end of input, expected identifier"},
  };
  for (const Case& c : cases) {
    TokenStream ts = testing::tokenize(c.src);
    ParseStream in(ts);
    auto r = in.parse_ident();
    if (*c.error == 0) {
      EXPECT_TRUE(r) << c.src;
    } else {
      ASSERT_FALSE(r) << c.src;
      EXPECT_EQ(r.error().message(), c.error) << c.src;
    }
  }
}

// `_` counts as a keyword here, although parse_ident rejects it with the plain message that names
// no keyword.
TEST(IsKeyword, MatchesWholeWordsOnly) {
  using namespace std::string_literals;
  struct Case {
    // A std::string built with the s suffix keeps embedded NULs, so "as\0"s has length 3 and must
    // not match `as`.
    std::string name;
    bool keyword;
  } cases[] = {
      {"_", true},         {"as", true},         {"continue", true},   {"override", true},
      {"unsized", true},   {"Self", true},       {"gen", true},        {"", false},
      {"a", false},        {"asy", false},       {"abstrac", false},   {"continues", false},
      {"SELF", false},     {"__", false},        {"as\0"s, false},     {"\0"s, false},
      {"\0as"s, false},    {"selfself", false},  {"overridee", false}, {"\xC3\xA9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_keyword(c.name), c.keyword) << c.name;
}

TEST(ParseStream, SinceCopiesConsumedTokensWithTheirGroups) {
  TokenStream ts = testing::tokenize("a ⟦ b c ⟧ d e");
  ParseStream in(ts);
  // The copy stays at the beginning while `in` advances, marking where since() starts collecting.
  ParseStream start = in;
  in.advance(3);  // a, b, c: now inside and then past the invisible group
  EXPECT_EQ(in.since(start).to_string(), "a b c");
  in.next();
  EXPECT_EQ(in.since(start).to_string(), "a b c d");
  EXPECT_EQ(in.take_rest().to_string(), "e");
  EXPECT_TRUE(in.empty());
}

}  // namespace
}  // namespace vorn::macros
