/*
 * Runs parse_item_fn and parse_derive_input over small Rust sources through parse_all, which also
 * rejects tokens left after the item. Successful parses are checked piece by piece, with slices
 * compared through text() on both sides. The failure tables give a source, the expected message
 * and the token the error should point at, with nullptr standing for the end of the input. Where
 * later lines dereference a result or index a list, a fatal ASSERT usually comes first, so one
 * broken parse does not crash the run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/syntax.h"

namespace vorn::macros::syntax {
namespace {

using testing::expect_errors;
using testing::text;
using testing::tokenize;

TEST(ParseItemFn, SplitsTheSignature) {
  // One source that fills every part of the signature: two attributes, visibility, a qualifier,
  // generics, four kinds of parameter pattern, a return type and a where clause.
  auto f = parse_all(
      tokenize("#[test] #[ignore] pub async fn f<'a, T>(x: &'a T, (a, b): (u8, u8), mut y: u8, _: u8) "
               "-> Result<(), E> where T: X { body(); }"),
      parse_item_fn);
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(f->attrs.size(), 2u);
  EXPECT_EQ(text(f->vis), text("pub"));
  EXPECT_EQ(text(f->qualifiers), text("async"));
  EXPECT_EQ(f->name.name, "f");
  // The lifetime and the type parameter both count. The where clause adds a predicate, not a
  // parameter.
  EXPECT_EQ(f->generics.params.size(), 2u);
  ASSERT_TRUE(f->generics.where_clause);
  EXPECT_EQ(f->generics.where_clause->predicates.size(), 1u);
  std::vector<std::string> inputs;
  for (const FnArg& a : f->inputs) inputs.push_back(text(a.tokens));
  // The separating commas belong to no argument, so each slice ends with its type.
  EXPECT_EQ(inputs, (std::vector<std::string>{text("x: &'a T"), text("(a, b): (u8, u8)"), text("mut y: u8"),
                                              text("_: u8")}));
  // The arrow is part of the output slice.
  EXPECT_EQ(text(f->output), text("-> Result<(), E>"));
  EXPECT_EQ(f->body.delimiter, Delimiter::Brace);
  // tokens() of a group gives the content without the braces; the delimiter is checked separately
  // above.
  EXPECT_EQ(text(f->body.tokens()), text("body();"));
}

TEST(ParseItemFn, AcceptsReceiversQualifiersAndEmptySignatures) {
  struct Case {
    const char* source;
    const char* qualifiers;
    size_t inputs;
    const char* output;
  };
  // A receiver counts as an input, so `&self, a: u8` gives 2, and the trailing comma in `mut self:
  // Box<Self>,` adds none. The row with `args: ...` covers a variadic argument that has a name but
  // no type.
  const Case cases[] = {
      {"fn f() {}", "", 0, ""},
      {"fn f(&self, a: u8) {}", "", 2, ""},
      {"fn f(&'a mut self) {}", "", 1, ""},
      {"fn f(mut self: Box<Self>,) -> ! { loop {} }", "", 1, "-> !"},
      {"const unsafe extern \"C\" fn f(x: i32, args: ...) {}", "const unsafe extern \"C\"", 2, ""},
      {"#[a] fn f(#[b] x: u8) -> impl Fn() -> u8 {}", "", 1, "-> impl Fn() -> u8"},
      {"pub(crate) fn r#try<const N: usize>() {}", "", 0, ""},
  };
  for (const Case& c : cases) {
    auto f = parse_all(tokenize(c.source), parse_item_fn);
    ASSERT_TRUE(f) << c.source << ": " << f.error().message();
    EXPECT_EQ(text(f->qualifiers), text(c.qualifiers)) << c.source;
    EXPECT_EQ(f->inputs.size(), c.inputs) << c.source;
    EXPECT_EQ(text(f->output), text(c.output)) << c.source;
    // The item's own slice must reproduce the whole source, attributes and visibility included.
    EXPECT_EQ(text(f->tokens), text(c.source)) << c.source;
  }
}

TEST(ParseItemFn, FailsAtTheFirstTokenThatCannotStartAFunction) {
  // When the input ends inside a group, the error points at the closing delimiter: `fn f(a) {}`
  // lacks a colon and is reported at `)`. For `fn f() {} x` the function itself parses, and the
  // error is about the leftover `x`.
  expect_errors(
      {
          {"struct S;", "expected `fn`", "struct"},
          {"pub struct S;", "expected `fn`", "struct"},
          {"#[a] async unsafe impl X {}", "expected `fn`", "impl"},
          {"", "unexpected end of input, expected `fn`", nullptr},
          {"fn () {}", "expected identifier", "("},
          {"fn f() -> u8;", "expected curly braces", ";"},
          {"fn f(a) {}", "unexpected end of input, expected `:`", ")"},
          {"fn f(a: u8 b: u8) {}", "expected `,`", "b"},
          {"fn f() {} x", "unexpected token", "x"},
      },
      parse_item_fn);
}

TEST(ParseDeriveInput, ReadsStructShapes) {
  // The doc comment counts as an attribute next to the derive, hence the 2 below. The last field
  // ends in a comma, which must not produce a third field.
  auto named = parse_all(tokenize("#[derive(X)] /// doc\npub struct S<'a, T: Clone = u8> where T: Copy "
                                  "{ pub a: &'a T, #[vorn(rename = \"x\")] r#type: Vec<T>, }"),
                         parse_derive_input);
  ASSERT_TRUE(named) << named.error().message();
  EXPECT_EQ(named->attrs.size(), 2u);
  EXPECT_EQ(text(named->vis), text("pub"));
  EXPECT_EQ(named->ident.name, "S");
  EXPECT_EQ(named->data, DeriveInput::Data::Struct);
  EXPECT_EQ(named->generics.params.size(), 2u);
  ASSERT_TRUE(named->generics.where_clause);
  ASSERT_EQ(named->fields.kind, Fields::Kind::Named);
  ASSERT_EQ(named->fields.fields.size(), 2u);
  const Field& a = named->fields.fields[0];
  EXPECT_EQ(text(a.vis), text("pub"));
  EXPECT_EQ(a.ident->name, "a");
  EXPECT_EQ(a.ty.kind, Type::Kind::Reference);
  const Field& ty = named->fields.fields[1];
  EXPECT_EQ(ty.attrs.size(), 1u);
  // For `r#type` the identifier carries a raw flag, so a keyword can serve as a field name.
  EXPECT_TRUE(ty.ident->raw);
  EXPECT_EQ(text(ty.ty.tokens), text("Vec<T>"));
  // The field slice starts at its attribute and stops before the comma.
  EXPECT_EQ(text(ty.tokens), text("#[vorn(rename = \"x\")] r#type: Vec<T>"));

  // Here the where clause follows the parentheses. The second field is the ambiguous one: `pub
  // (u8, u16)` must give a tuple type with plain `pub`, while `pub(crate) u8` must keep the
  // restriction in its visibility.
  auto tuple =
      parse_all(tokenize("struct S<T>(pub T, pub (u8, u16), pub(crate) u8) where T: X;"), parse_derive_input);
  ASSERT_TRUE(tuple) << tuple.error().message();
  ASSERT_EQ(tuple->fields.kind, Fields::Kind::Unnamed);
  ASSERT_EQ(tuple->fields.fields.size(), 3u);
  EXPECT_FALSE(tuple->fields.fields[0].ident);
  EXPECT_EQ(tuple->fields.fields[1].ty.kind, Type::Kind::Tuple);
  EXPECT_EQ(text(tuple->fields.fields[2].vis), text("pub(crate)"));
  ASSERT_TRUE(tuple->generics.where_clause);
  EXPECT_EQ(text(tuple->generics.where_clause_tokens()), text("where T: X"));

  // `in` with a path is the longest restriction form. The struct has no body, so its fields are of
  // kind Unit with no tokens.
  auto unit = parse_all(tokenize("pub(in crate::a) struct U;"), parse_derive_input);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->fields.kind, Fields::Kind::Unit);
  EXPECT_TRUE(unit->fields.tokens.empty());
  EXPECT_EQ(text(unit->vis), text("pub(in crate::a)"));
}

TEST(ParseDeriveInput, ReadsEnumsAndUnions) {
  // Variants cover no fields, tuple fields, named fields with a discriminant, and a discriminant
  // that is an expression of several tokens. The where clause comes before the braces, and the
  // trailing comma adds no fifth variant.
  auto e = parse_all(tokenize("#[repr(u8)] enum E<T> where T: X { A, B(u8, T), C { x: i32 } = 3, "
                              "#[vorn(rename = \"d\")] D = 1 << 2, }"),
                     parse_derive_input);
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->data, DeriveInput::Data::Enum);
  ASSERT_EQ(e->variants.size(), 4u);
  EXPECT_EQ(e->variants[0].fields.kind, Fields::Kind::Unit);
  EXPECT_EQ(e->variants[1].fields.kind, Fields::Kind::Unnamed);
  EXPECT_EQ(e->variants[1].fields.fields.size(), 2u);
  EXPECT_EQ(e->variants[2].fields.kind, Fields::Kind::Named);
  EXPECT_EQ(text(e->variants[2].discriminant->tokens), text("3"));
  EXPECT_EQ(e->variants[3].attrs.size(), 1u);
  EXPECT_EQ(text(e->variants[3].discriminant->tokens), text("1 << 2"));
  // The slice runs from the variant's attribute to the end of its discriminant, without the comma.
  EXPECT_EQ(text(e->variants[3].tokens), text("#[vorn(rename = \"d\")] D = 1 << 2"));
  ASSERT_TRUE(e->generics.where_clause);

  auto u = parse_all(tokenize("union U { a: u8, b: u16 }"), parse_derive_input);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->data, DeriveInput::Data::Union);
  EXPECT_EQ(u->fields.fields.size(), 2u);

  // An enum without variants is valid and gives an empty list.
  auto empty = parse_all(tokenize("enum Never {}"), parse_derive_input);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->variants.empty());
}

TEST(ParseDeriveInput, FailsAtTheOffendingToken) {
  // `struct S(u8)` must ask for the semicolon that ends a tuple struct, while `struct S = 1;`
  // lists every body form still possible after the name. `struct S { a: }` runs out inside the
  // braces and is reported at `}`.
  expect_errors(
      {
          {"fn f() {}", "expected `struct`, `enum`, or `union`", "fn"},
          {"pub trait T {}", "expected `struct`, `enum`, or `union`", "trait"},
          {"", "unexpected end of input, expected `struct`, `enum`, or `union`", nullptr},
          {"struct", "unexpected end of input, expected identifier", nullptr},
          {"struct S { a u8 }", "expected `:`", "u8"},
          {"struct S { a: u8 b: u8 }", "expected `,`", "b"},
          {"struct S { a: }", "unexpected end of input, expected type", "}"},
          {"struct S(u8)", "unexpected end of input, expected `;`", nullptr},
          {"struct S = 1;", "expected one of: `where`, parentheses, curly braces, `;`", "="},
          {"enum E { A B }", "expected `,`", "B"},
          {"enum E;", "expected curly braces", ";"},
          {"union U(u8);", "expected curly braces", "("},
          {"struct S {} x", "unexpected token", "x"},
      },
      parse_derive_input);
}

// A slice that ends in a joint `>` (as `Vec<u8>,` arrives) is re-emitted with that `>` alone, so
// generated tokens after it cannot fuse with it.
TEST(ParseDeriveInput, FieldTypeEndsWithAnAlonePunct) {
  auto s = parse_all(tokenize("struct S { a: Vec<u8>, b: u8 }"), parse_derive_input);
  ASSERT_TRUE(s);
  const TokenStream& ty = s->fields.fields[0].ty.tokens;
  // Fatal, because the next line dereferences the punctuation mark.
  ASSERT_NE(ty[ty.size() - 1].punct(), nullptr);
  EXPECT_EQ(ty[ty.size() - 1].punct()->spacing, Spacing::Alone);
}

}  // namespace
}  // namespace vorn::macros::syntax
