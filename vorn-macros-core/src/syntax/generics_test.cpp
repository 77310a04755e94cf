/*
 * Checks parse_generics and parse_where_clause through the three token views that Generics prints:
 * impl generics, type generics and where clause. parse_header runs both parsers in header order
 * over a token stream and reports anything left over. The tests then compare the views, look
 * inside the parsed parameters, add parameters and predicates by hand, and check the message of
 * the first error. Expected and actual values both go through text(), so they are compared in one
 * printed form.
 */
#include <gtest/gtest.h>

#include <string>

#include "testing/syntax.h"

namespace vorn::macros::syntax {
namespace {

using testing::text;
using testing::tokenize;

// Parses `<params> where ...` as an item header would.
Generics parse_header(const TokenStream& tokens) {
  ParseStream in(tokens);
  auto generics = parse_generics(in);
  // ADD_FAILURE is used because gtest's fatal ASSERT macros need a function returning void. After
  // a failed parse, an empty Generics goes back and the caller's own checks still run.
  if (!generics) ADD_FAILURE() << generics.error().message();
  if (!generics) return {};
  auto where = parse_where_clause(in, *generics);
  if (!where) ADD_FAILURE() << where.error().message();
  if (!in.empty()) ADD_FAILURE() << "left over: " << in.take_rest().to_string();
  return *generics;
}

TEST(Generics, PrintsTheThreeViews) {
  struct Case {
    const char* source;
    const char* impl_generics;
    const char* type_generics;
    const char* where_clause;
  };
  // Lifetimes print before types and consts whatever the source order: `<T, 'a>` gives `<'a, T>`.
  // Defaults are dropped from both generics views, bounds and const types from the type view as
  // well. An empty `<>` or a bare `where` prints nothing.
  const Case cases[] = {
      {"", "", "", ""},
      {"<>", "", "", ""},
      {"<T>", "<T>", "<T>", ""},
      {"<T, 'a>", "<'a, T>", "<'a, T>", ""},
      {"<'a, T: Clone + 'a = u8, 'b: 'a + 'c, const N: usize = 3>",
       "<'a, 'b: 'a + 'c, T: Clone + 'a, const N: usize>", "<'a, 'b, T, N>", ""},
      {"<T: Iterator<Item = Vec<u8>>, U: ?Sized>", "<T: Iterator<Item = Vec<u8>>, U: ?Sized>", "<T, U>", ""},
      {"<#[may_dangle] T: for<'x> Fn(&'x u8) -> u8>", "<#[may_dangle] T: for<'x> Fn(&'x u8) -> u8>", "<T>",
       ""},
      {"<T> where T: Clone, Vec<T>: Debug,", "<T>", "<T>", "where T: Clone, Vec<T>: Debug"},
      {"<'a, T> where 'a: 'static, for<'b> &'b T: Into<u8>", "<'a, T>", "<'a, T>",
       "where 'a: 'static, for<'b> &'b T: Into<u8>"},
      {"<T> where", "<T>", "<T>", ""},
  };
  for (const Case& c : cases) {
    Generics g = parse_header(tokenize(c.source));
    EXPECT_EQ(text(g.impl_generics()), text(c.impl_generics)) << c.source;
    EXPECT_EQ(text(g.type_generics()), text(c.type_generics)) << c.source;
    EXPECT_EQ(text(g.where_clause_tokens()), text(c.where_clause)) << c.source;
  }
}

TEST(Generics, KeepsParameterDetails) {
  TokenStream tokens = tokenize("<'a: 'b, T: Clone = Vec<u8>, const N: usize = { 2 }>");
  Generics g = parse_header(tokens);
  // A fatal check, since the lines below index params[0] to params[2].
  ASSERT_EQ(g.params.size(), 3u);
  EXPECT_EQ(g.params[0].kind, GenericParam::Kind::Lifetime);
  EXPECT_EQ(g.params[0].ident.name, "a");
  EXPECT_EQ(text(g.params[0].name), text("'a"));
  EXPECT_EQ(text(g.params[0].bounds), text("'b"));
  EXPECT_EQ(g.params[1].kind, GenericParam::Kind::Type);
  EXPECT_EQ(text(*g.params[1].default_value), text("Vec<u8>"));
  EXPECT_EQ(g.params[2].kind, GenericParam::Kind::Const);
  EXPECT_EQ(text(g.params[2].const_type), text("usize"));
  EXPECT_EQ(text(*g.params[2].default_value), text("{ 2 }"));
  // The user's own tokens keep their spans in the views.
  EXPECT_EQ(g.type_generics()[1].span(), g.params[0].name[0].span());
}

TEST(Generics, AddedParametersAndPredicatesJoinTheViews) {
  Generics g = parse_header(tokenize("<T: Clone>"));
  EXPECT_TRUE(g.where_clause_tokens().empty());
  g.add_predicate(tokenize("T: Send"));
  auto lifetime = parse_all(tokenize("'q"), parse_generic_param);
  ASSERT_TRUE(lifetime);
  // The lifetime goes in after T and DB goes in at the front, yet the views below print `'q, DB,
  // T`: lifetimes move ahead, other parameters keep their vector order.
  g.params.push_back(*lifetime);
  auto db = parse_all(tokenize("DB: ::vorn::Database"), parse_generic_param);
  ASSERT_TRUE(db);
  g.params.insert(g.params.begin(), *db);
  EXPECT_EQ(text(g.impl_generics()), text("<'q, DB: ::vorn::Database, T: Clone>"));
  EXPECT_EQ(text(g.type_generics()), text("<'q, DB, T>"));
  EXPECT_EQ(text(g.where_clause_tokens()), text("where T: Send"));

  Generics with_where = parse_header(tokenize("<T> where T: A"));
  with_where.add_predicate(tokenize("T: B"));
  EXPECT_EQ(text(with_where.where_clause_tokens()), text("where T: A, T: B"));
}

TEST(Generics, FailsAtTheOffendingToken) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"<T", "unexpected end of input, expected `,`"},
      {"<T U>", "expected `,`"},
      {"<1>", "expected identifier"},
      {"<const N>", "expected `:`"},
      {"<T> where T", "unexpected end of input, expected `:`"},
  };
  for (const Case& c : cases) {
    TokenStream tokens = tokenize(c.source);
    ParseStream in(tokens);
    auto g = parse_generics(in);
    // Starts out as success, so when parse_generics fails, the error picked below is the one from
    // `g`.
    ParseResult<void> where;
    if (g) where = parse_where_clause(in, *g);
    const SpannedError* error = !g ? &g.error() : !where ? &where.error() : nullptr;
    ASSERT_NE(error, nullptr) << c.source;
    EXPECT_EQ(error->message(), c.message) << c.source;
  }
}

}  // namespace
}  // namespace vorn::macros::syntax
