/*
 * Runs the attribute and meta item parsers on short sources and checks both the structure they
 * return and the token at which they fail. Sources and expected texts go through the same
 * tokenizer before they are compared, so spacing in the tables doesn't matter. The list tests go
 * through parse_all or expect_errors with parse_meta_list, while the attribute tests hold a
 * ParseStream themselves, because they also depend on what is left in it or on which token is
 * blamed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/syntax.h"

namespace vorn::macros::syntax {
namespace {

using testing::span_of;
using testing::text;
using testing::tokenize;
using MetaKind = Meta::Kind;

TEST(ParseMetaList, ParsesEachForm) {
  struct Item {
    MetaKind kind;
    const char* path;
    const char* tokens;
  };
  struct Case {
    const char* source;
    std::vector<Item> items;
  };
  // `type` shows that keywords are valid paths here. In `m = f::<A, B>(x)` the comma between the
  // generic arguments belongs to the value and must not split the list.
  const Case cases[] = {
      {"", {}},
      {"a", {{MetaKind::Path, "a", "a"}}},
      {"a,", {{MetaKind::Path, "a", "a"}}},
      {"a, b(c, d), e = \"x\", f::g[1], ::h{}, type",
       {{MetaKind::Path, "a", "a"},
        {MetaKind::List, "b", "b(c, d)"},
        {MetaKind::NameValue, "e", "e = \"x\""},
        {MetaKind::List, "f::g", "f::g[1]"},
        {MetaKind::List, "::h", "::h{}"},
        {MetaKind::Path, "type", "type"}}},
      {"n = 1 + 2, m = f::<A, B>(x)",
       {{MetaKind::NameValue, "n", "n = 1 + 2"}, {MetaKind::NameValue, "m", "m = f::<A, B>(x)"}}},
  };
  for (const Case& c : cases) {
    auto metas = parse_all(tokenize(c.source), parse_meta_list);
    ASSERT_TRUE(metas) << c.source << ": " << metas.error().message();
    ASSERT_EQ(metas->size(), c.items.size()) << c.source;
    for (size_t i = 0; i < c.items.size(); ++i) {
      const Meta& m = (*metas)[i];
      EXPECT_EQ(m.kind, c.items[i].kind) << c.source << " #" << i;
      EXPECT_EQ(text(m.path.tokens), text(c.items[i].path)) << c.source << " #" << i;
      EXPECT_EQ(text(m.tokens), text(c.items[i].tokens)) << c.source << " #" << i;
      // `list` and `value` are set exactly when the kind calls for them, so a caller can rely on
      // the kind alone.
      EXPECT_EQ(m.list.has_value(), m.kind == MetaKind::List) << c.source << " #" << i;
      EXPECT_EQ(m.value != nullptr, m.kind == MetaKind::NameValue) << c.source << " #" << i;
    }
  }
}

// In `a,,` the first comma is a separator and the second stands where a meta item must begin, so
// the second is blamed. The cases with nullptr run out of input and have no token to point at.
TEST(ParseMetaList, FailsAtTheOffendingToken) {
  testing::expect_errors(
      {
          {",", "expected identifier", ","},
          {"a,,", "expected identifier", ",", 1},
          {"a b", "expected `,`", "b"},
          {"a = ", "unexpected end of input, expected expression", nullptr},
          {"1", "expected identifier", "1"},
          {"a::", "unexpected end of input, expected identifier", nullptr},
      },
      parse_meta_list);
}

// The doc comment arrives as an outer attribute of the form `doc = ...`, which makes three outer
// ones. Both calls share one stream: the second begins where the first stopped, and `x` must
// remain.
TEST(ParseAttributes, SeparatesOuterFromInner) {
  TokenStream tokens = tokenize("#[a] /// doc\n#[b::c(d)] #![e = 1] #![f] x");
  ParseStream in(tokens);
  auto outer = parse_outer_attributes(in);
  ASSERT_TRUE(outer);
  ASSERT_EQ(outer->size(), 3u);
  EXPECT_EQ((*outer)[0].style, Attribute::Style::Outer);
  EXPECT_EQ(text((*outer)[0].tokens), text("#[a]"));
  EXPECT_TRUE((*outer)[1].meta.path.is_ident("doc"));
  EXPECT_EQ((*outer)[1].meta.kind, MetaKind::NameValue);
  EXPECT_EQ((*outer)[2].meta.kind, MetaKind::List);
  EXPECT_EQ(text((*outer)[2].meta.list->tokens()), text("d"));

  auto inner = parse_inner_attributes(in);
  ASSERT_TRUE(inner);
  ASSERT_EQ(inner->size(), 2u);
  EXPECT_EQ((*inner)[0].style, Attribute::Style::Inner);
  EXPECT_EQ(text((*inner)[0].tokens), text("#![e = 1]"));
  EXPECT_TRUE(in.peek_ident("x"));
}

// `a` alone is a complete meta, so the failure comes from the check that the bracket is used up,
// and it points at `b`.
TEST(ParseAttributes, RejectsTokensAfterTheMeta) {
  TokenStream tokens = tokenize("#[a b] x");
  ParseStream in(tokens);
  auto attrs = parse_outer_attributes(in);
  ASSERT_FALSE(attrs);
  EXPECT_EQ(attrs.error().message(), "unexpected token");
  EXPECT_EQ(attrs.error().span().id, span_of(tokens, "b").id);
}

}  // namespace
}  // namespace vorn::macros::syntax
