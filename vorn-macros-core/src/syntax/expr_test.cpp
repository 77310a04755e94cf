/*
 * Exercises the expression parser by tokenizing small Rust sources and checking the outcome. The
 * accepting tests look at the reported kind or parts of the result, and they compare the text of
 * the kept tokens with the text of the source, so a parse that drops or reorders tokens fails even
 * when the kind is right. Most tests walk a table of rows and print the source on failure. Single
 * expressions go through parse_one, while the comma-splitting test and the error table use
 * parse_expr_list. The last tests cover error messages, struct literals in conditions and the
 * nesting limit.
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
using Kind = Expr::Kind;

// Goes through parse_all rather than calling parse_expr directly, so tokens left behind the
// expression make the result an error. The struct literal test further down relies on this.
ParseResult<Expr> parse_one(const TokenStream& tokens) { return parse_all(tokens, parse_expr); }

// A cast binds tighter than binary operators and assignment, so `a + b as _` is `a + (b as _)`
// with an addition on top. Unary operators bind tighter still, so `-x as _` casts `-x`. Chained
// casts nest to the left: `x as u8 as _` has the operand `x as u8` and the target `_`.
TEST(ParseExpr, OnlyATopLevelCastIsACast) {
  struct Case {
    const char* source;
    Kind kind;
    const char* operand;  // Cast: the operand; Paren, Group: the inner expression's kind is checked
    // Set only in Cast rows. The loop dereferences it inside its Kind::Cast branch, so a new Cast
    // row without a target would read an empty optional.
    std::optional<Type::Kind> target;
  };
  const Case cases[] = {
      {"x as _", Kind::Cast, "x", Type::Kind::Infer},
      {"x as i64", Kind::Cast, "x", Type::Kind::Path},
      {"-x as _", Kind::Cast, "-x", Type::Kind::Infer},
      {"&x as *const u8", Kind::Cast, "&x", Type::Kind::Ptr},
      {"x as u8 as _", Kind::Cast, "x as u8", Type::Kind::Infer},
      {"f(a, b).c as Vec<u8>", Kind::Cast, "f(a, b).c", Type::Kind::Path},
      {"\u27E6x\u27E7 as _", Kind::Cast, "\u27E6x\u27E7", Type::Kind::Infer},
      {"a + b as _", Kind::Other, nullptr, std::nullopt},
      {"x as _ + 1", Kind::Other, nullptr, std::nullopt},
      {"a = b as _", Kind::Other, nullptr, std::nullopt},
      {"x as u8 == y", Kind::Other, nullptr, std::nullopt},
      {"(x as _)", Kind::Paren, nullptr, std::nullopt},
      {"\u27E6x as _\u27E7", Kind::Group, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    // Kept in a variable because the group check below compares the result with the first input
    // token.
    TokenStream tokens = tokenize(c.source);
    auto e = parse_one(tokens);
    ASSERT_TRUE(e) << c.source << ": " << e.error().message();
    EXPECT_EQ(e->kind, c.kind) << c.source;
    EXPECT_EQ(text(e->tokens), text(c.source)) << c.source;
    if (c.kind == Kind::Cast) {
      // ASSERT instead of EXPECT, because the next lines dereference both pointers. A failure
      // leaves the test function, so the rows after it do not run.
      ASSERT_TRUE(e->inner && e->cast_type) << c.source;
      EXPECT_EQ(text(e->inner->tokens), text(c.operand)) << c.source;
      EXPECT_EQ(e->cast_type->kind, *c.target) << c.source;
    }
    if (c.kind == Kind::Paren || c.kind == Kind::Group) {
      ASSERT_TRUE(e->inner && e->group) << c.source;
      EXPECT_EQ(e->inner->kind, Kind::Cast) << c.source;
      // Equal span ids show that the expression carries the delimiters of the input group itself,
      // not of a group built anew.
      EXPECT_EQ(e->group->span_open.id, tokens[0].group()->span_open.id) << c.source;
    }
  }
}

// Only a few shapes get a kind of their own; the rest must still parse but come back as
// Kind::Other. Near misses sit side by side: `(a)` is Paren while the tuples `(a,)` and `()` are
// Other, `[a, b]` is Array while the repeat form `[a; 3]` is Other, and `1` is Lit while `-1` is
// an operator applied to a literal.
TEST(ParseExpr, ReportsTheShapeAtTheTop) {
  struct Case {
    const char* source;
    Kind kind;
    // Number of array elements, zero for anything but a list array. A trailing comma adds none, so
    // `[a, b + c,]` counts 2.
    size_t elems;
  };
  const Case cases[] = {
      {"1", Kind::Lit, 0},
      {"\"s\"", Kind::Lit, 0},
      {"false", Kind::Lit, 0},
      {"a::b", Kind::Path, 0},
      {"<T as Tr>::C", Kind::Path, 0},
      {"self", Kind::Path, 0},
      {"x", Kind::Path, 0},
      {"r#match", Kind::Path, 0},
      {"r#self", Kind::Path, 0},
      {"Self", Kind::Path, 0},
      {"crate", Kind::Path, 0},
      {"[a, b]", Kind::Array, 2},
      {"[a, b + c,]", Kind::Array, 2},
      {"[]", Kind::Array, 0},
      {"[a; 3]", Kind::Other, 0},
      {"(a)", Kind::Paren, 0},
      {"(a,)", Kind::Other, 0},
      {"()", Kind::Other, 0},
      {"\u27E6a + b\u27E7", Kind::Group, 0},
      {"\u27E6a\u27E7 * c", Kind::Other, 0},
      {"(a).b", Kind::Other, 0},
      {"-1", Kind::Other, 0},
      {"S { a: 1, ..s }", Kind::Other, 0},
      {"if let Some(x) = y { x } else if z { 1 } else { 2 }", Kind::Other, 0},
      {"match x { S { a } => a, _ => 0 }", Kind::Other, 0},
      {"while a < b { a += 1 }", Kind::Other, 0},
      {"for (i, x) in v.iter().enumerate() {}", Kind::Other, 0},
      {"'outer: loop { break 'outer 3 }", Kind::Other, 0},
      {"unsafe { *p }", Kind::Other, 0},
      {"async move { f().await }", Kind::Other, 0},
      {"|a, b: u8| -> u8 { a + b }", Kind::Other, 0},
      {"x?.y.0.1[i]", Kind::Other, 0},
      {"v.iter().map(|x| x * 2).collect::<Vec<_>>()", Kind::Other, 0},
      {"a..=b", Kind::Other, 0},
      {"..", Kind::Other, 0},
      {"&&mut x", Kind::Other, 0},
      {"return a + b", Kind::Other, 0},
      {"vec![1, 2]", Kind::Other, 0},
      {"x >>= 1", Kind::Other, 0},
      {"a && b || !c", Kind::Other, 0},
  };
  for (const Case& c : cases) {
    // The token stream is a temporary that is gone after this statement, yet the checks below read
    // e->tokens. The result therefore has to own or share its tokens rather than point into the
    // input.
    auto e = parse_one(tokenize(c.source));
    ASSERT_TRUE(e) << c.source << ": " << e.error().message();
    EXPECT_EQ(e->kind, c.kind) << c.source;
    EXPECT_EQ(e->elems.size(), c.elems) << c.source;
    EXPECT_EQ(text(e->tokens), text(c.source)) << c.source;
  }
}

// Real Rust expressions parse whole, with their tokens kept.
TEST(ParseExpr, AcceptsRustExpressions) {
  // The kind is not checked here, so this is the place for syntax that only has to get through.
  // Several entries pin down awkward boundaries: `x.f::<Vec<u8>>()` closes two argument lists with
  // `>>`, `a..` has no right operand, and `match x {} + 1` continues after a block.
  for (const char* source : {"a.b.c()",
                             "x[0][1]",
                             "f()()",
                             "*a.b",
                             "!a.b()",
                             "x.await?",
                             "(|| 1)()",
                             "async { }.await",
                             "Foo::<u8>::bar::<i32>()",
                             "<Vec<u8> as Default>::default()",
                             "&mut *x",
                             "a..b",
                             "..=b",
                             "a..",
                             "1.0f64",
                             "x.0",
                             "'a: {}",
                             "continue 'a",
                             "break",
                             "return",
                             "yield 1",
                             "move |x| x",
                             "|&(a, b)| a + b",
                             "|Foo { a, .. }| a",
                             "|[a, b]: [u8; 2]| a",
                             "|mut x: u8| x",
                             "|_| ()",
                             "if let Some(x) | None = y && z {}",
                             "while let Some(x) = it.next() {}",
                             "x = y = z",
                             "a <<= 1",
                             "a - -b",
                             "&&x",
                             "&raw const x",
                             "S { a, b: 1 }",
                             "S {}",
                             "m! {}",
                             "m![1]",
                             "[1; N]",
                             "(1, 2).0",
                             "-1i32",
                             "!true",
                             "b\"x\"",
                             "'c'",
                             "const { 1 }",
                             "a < b && c > d",
                             "vec![a, b].len()",
                             "x.f::<Vec<u8>>()",
                             "Some(x?)",
                             "T::default()",
                             "<[u8]>::len(&x)",
                             "|| -> i32 { 1 }",
                             "async move |x| x",
                             "if x { 1 } else { 2 } as u8",
                             "#[cfg(x)] a",
                             "super::f()",
                             "crate::X",
                             "Self { a: 1 }",
                             "Self(1)",
                             "r#match",
                             "1 + 2 * 3 - 4 / 5 % 6 ^ 7 & 8 | 9 << 1 >> 2 == 3 && true || false",
                             "a..b == c",
                             "x = 1..2",
                             "!x as u8",
                             "-x.abs()",
                             "for<'a> |x: &'a u8| x",
                             "|x| x as _",
                             "a.b = c",
                             "a[i] += 1",
                             "(a, b) = (b, a)",
                             "_ = f()",
                             "[a, .., b] = v",
                             "x.0.1.2",
                             "match x {} + 1",
                             "loop {}.f()",
                             "a.b::<>()",
                             "|| || 1",
                             "&mut [1, 2][..]",
                             "x..=y",
                             "a as u8 + b as u8",
                             "f(&mut a, *b, !c)",
                             "Box::<dyn Fn()>::new(f)",
                             "x as *const _ as usize",
                             "p as fn(u8) -> u8",
                             "r#try!(x)",
                             "async || 1",
                             "static || 1",
                             "try { 1 }",
                             "'a: while x {}",
                             "'a: for x in y {}",
                             "break 'a x"}) {
    auto e = parse_one(tokenize(source));
    ASSERT_TRUE(e) << source << ": " << e.error().message();
    EXPECT_EQ(text(e->tokens), text(source)) << source;
  }
}

// An outer attribute applies to the operand that follows it, not to the larger expression built
// around that operand. `#[a] x as _` therefore reads as `(#[a] x) as _`: the cast has no
// attributes and its inner expression has one.
TEST(ParseExpr, OuterAttributesBelongToTheOperand) {
  auto lit = parse_one(tokenize("#[allow(x)] 1"));
  ASSERT_TRUE(lit);
  EXPECT_EQ(lit->kind, Kind::Lit);
  ASSERT_EQ(lit->attrs.size(), 1u);
  EXPECT_EQ(text(lit->tokens), text("#[allow(x)] 1"));

  auto cast = parse_one(tokenize("#[a] x as _"));
  ASSERT_TRUE(cast);
  // Has to hold before the inner expression is dereferenced below.
  ASSERT_EQ(cast->kind, Kind::Cast);
  EXPECT_TRUE(cast->attrs.empty());
  EXPECT_EQ(cast->inner->attrs.size(), 1u);
  // The attribute is stored on the operand, but the token range of the cast still begins with it.
  EXPECT_EQ(text(cast->tokens), text("#[a] x as _"));
}

// Only commas between whole expressions separate items. Commas in delimiters come inside one group
// token, but those in generic arguments and closure parameters sit at the same token level as the
// separators, so the parser has to recognise these constructs to step over them.
TEST(ParseExprList, SplitsAtTopLevelCommasOnly) {
  struct Case {
    const char* source;
    std::vector<const char*> items;
  };
  // `f::<A, B>(x), y` gives two items because `::<` opens generic arguments, while the bare `<` in
  // `a < b, c > d` is a comparison and the comma after `b` splits. A trailing comma adds no item,
  // and empty input gives an empty list, not an error.
  const Case cases[] = {
      {"f::<A, B>(x), y", {"f::<A, B>(x)", "y"}},
      {"x.f::<A, B>(1, 2), y", {"x.f::<A, B>(1, 2)", "y"}},
      {"Vec::<Vec<u8>>::new(), y", {"Vec::<Vec<u8>>::new()", "y"}},
      {"<T as Tr<A, B>>::f(a, b), c", {"<T as Tr<A, B>>::f(a, b)", "c"}},
      {"|a, b| a + b, c", {"|a, b| a + b", "c"}},
      {"move |a, (b, c): (u8, u8)| a, d", {"move |a, (b, c): (u8, u8)| a", "d"}},
      {"|x: HashMap<K, V>| x, y", {"|x: HashMap<K, V>| x", "y"}},
      {"|| a, b", {"|| a", "b"}},
      {"(a, b), [c, d], {e; f}", {"(a, b)", "[c, d]", "{e; f}"}},
      {"a < b, c > d", {"a < b", "c > d"}},
      {"S { a: 1, b: 2 }, c", {"S { a: 1, b: 2 }", "c"}},
      {"if a { b } else { c }, d", {"if a { b } else { c }", "d"}},
      {"match x { A => 1, B => 2 }, y", {"match x { A => 1, B => 2 }", "y"}},
      {"m!(a, b), c", {"m!(a, b)", "c"}},
      {"a..b, ..c, d..", {"a..b", "..c", "d.."}},
      {"x as _, y as i64", {"x as _", "y as i64"}},
      {"\u27E6a\u27E7, \u27E6b as _\u27E7", {"\u27E6a\u27E7", "\u27E6b as _\u27E7"}},
      {"a,", {"a"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    auto list = parse_all(tokenize(c.source), parse_expr_list);
    ASSERT_TRUE(list) << c.source << ": " << list.error().message();
    // Comparing whole vectors checks the number of items and their order along with their text.
    std::vector<std::string> got;
    for (const Expr& e : *list) got.push_back(text(e.tokens));
    std::vector<std::string> want;
    for (const char* item : c.items) want.push_back(text(item));
    EXPECT_EQ(got, want) << c.source;
  }
}

TEST(ParseExpr, FailsAtTheOffendingToken) {
  // Each row gives the source, the message and the token the error should point at, with nullptr
  // where the input ended too early. The optional last number selects a repeated token counting
  // from zero: in `a < b < c` the error belongs to the second `<`, so it is 1.
  testing::expect_errors(
      {
          {"a +", "unexpected end of input, expected expression", nullptr},
          {",", "expected expression", ","},
          {"a,,", "expected expression", ",", 1},
          {"a b", "expected `,`", "b"},
          {"a < b < c", "comparison operators cannot be chained", "<", 1},
          {"x as 1", "expected type", "1"},
          {"x as u8.f()", "casts cannot be followed by a method call", "."},
          {"struct", "expected expression", "struct"},
          {"if a { } else b", "expected `if` or curly braces", "b"},
          {"f::<u8 x>()", "expected `,`", "x"},
          {"a ? b", "expected `,`", "b"},
          {"...", "unexpected end of input, expected expression", nullptr},
          {"x: u8", "expected `,`", ":"},
      },
      parse_expr_list);
  // Tested apart from the table because parse_expr_list accepts empty input, whereas a single
  // expression must be present.
  auto empty = parse_one(TokenStream{});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "unexpected end of input, expected expression");
}

TEST(ParseExpr, StructLiteralIsNotAConditionOperand) {
  // `x {}` in a condition is the operand and the block, not a struct literal.
  EXPECT_TRUE(parse_one(tokenize("if x {} else {}")));
  EXPECT_TRUE(parse_one(tokenize("while x { }")));
  EXPECT_TRUE(parse_one(tokenize("if (S { a: 1 }) == s {}")));
  // The condition is just `S`, `{ a: 1 }` is taken as the body, and the final `{}` is left over.
  // That explains the general message about an unexpected token. Parentheses, as in the case
  // above, make the struct literal legal again.
  auto e = parse_one(tokenize("if S { a: 1 } {}"));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "unexpected token");
}

// Gives an empty string when n is zero or negative.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Recursive descent uses native stack for each level, so hostile depth must end in an ordinary
// parse error, not a crash.
TEST(ParseExpr, DeepNestingFailsInsteadOfOverflowing) {
  // Covers different routes into recursion. Prefix operators, chained assignment and closure
  // bodies nest without any delimiter, so they need their own depth accounting besides the
  // bracketed forms. The last three rows nest inside a type or a pattern.
  const std::string cases[] = {
      repeat("(", 400) + "x" + repeat(")", 400),
      repeat("-", 5000) + "x",
      repeat("a = ", 5000) + "x",
      repeat("[", 400) + repeat("]", 400),
      repeat("|x| ", 5000) + "x",
      "x as " + repeat("Vec<", 400) + "u8" + repeat(">", 400),
      "x as &dyn " + repeat("(", 400) + "Tr" + repeat(")", 400),
      "|" + repeat("(", 400) + "a" + repeat(")", 400) + "| a",
  };
  for (const std::string& source : cases) {
    auto e = parse_one(tokenize(source));
    // Prints only the first 20 characters, since these sources run to thousands.
    ASSERT_FALSE(e) << source.substr(0, 20);
    // Whichever parser reaches the limit first names itself: expression, type or pattern.
    EXPECT_TRUE(e.error().message().ends_with(" nested too deeply")) << e.error().message();
  }
  // The lower bound: 20 levels of parentheses must still parse, so the limit cannot simply be
  // tightened until the cases above fail.
  EXPECT_TRUE(parse_one(tokenize(repeat("(", 20) + "x" + repeat(")", 20))));
  // Statements in blocks are kept as tokens, so nested blocks cost no depth.
  EXPECT_TRUE(parse_one(tokenize("if " + repeat("{", 400) + repeat("}", 400) + " {}")));
}

}  // namespace
}  // namespace vorn::macros::syntax
