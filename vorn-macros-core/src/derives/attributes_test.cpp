#include "derives/attributes.h"

#include <gtest/gtest.h>

#include "derives/derives.h"
#include "derives/testing/derive_support.h"
#include "testing/tokenize.h"

namespace vorn::macros::derives {
namespace {

using testing::expand;

syntax::DeriveInput item(std::string_view src) { return testing::parse_item(vorn::macros::testing::tokenize(src)); }

struct ErrorCase {
  testing::Expander expander;
  std::string_view source;
  std::string_view message;
  std::string_view at;  // the source text the error underlines
};

template <size_t N>
void expect_errors(const ErrorCase (&cases)[N]) {
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(expand(c.expander, c.source), "error: " + std::string(c.message) + "\nat: " + std::string(c.at) + "\n")
        << c.source;
  }
}

// Syntax of the helper attribute, on the item and on a field.
const ErrorCase kSyntaxErrors[] = {
    {expand_derive_encode, "#[vorn] struct S { a: i32 }", "expected attribute arguments in parentheses: #[vorn(...)]",
     "vorn"},
    {expand_derive_encode, "#[vorn = \"x\"] struct S { a: i32 }", "expected parentheses: #[vorn(...)]", "="},
    {expand_derive_encode, "#[vorn[transparent]] struct S(i32);",
     "expected attribute arguments in parentheses: #[vorn(...)]", "vorn [ transparent ]"},
    {expand_derive_encode, "#[vorn(\"x\")] struct S { a: i32 }",
     "unexpected literal in nested attribute, expected ident", "\"x\""},
    {expand_derive_encode, "#[vorn(= x)] struct S { a: i32 }", "unexpected token in nested attribute, expected ident",
     "="},
    {expand_derive_encode, "#[vorn(rename_all)] struct S { a: i32 }", "expected `=`", ")"},
    {expand_derive_encode, "#[vorn(rename_all x)] struct S { a: i32 }", "expected `=`", "x"},
    {expand_derive_encode, "#[vorn(rename_all =)] struct S { a: i32 }",
     "unexpected end of input, expected string literal", ")"},
    {expand_derive_encode, "#[vorn(type_name = 5)] struct S { a: i32 }", "expected string literal", "5"},
    {expand_derive_encode, "#[vorn(type_name = b\"x\")] struct S { a: i32 }", "expected string literal", "b\"x\""},
    {expand_derive_encode, "#[vorn(transparent = true)] struct S(i32);", "expected `,`", "="},
    {expand_derive_encode, "#[vorn(transparent transparent)] struct S(i32);", "expected `,`", "transparent"},
    {expand_derive_encode, "#[vorn(a::)] struct S(i32);", "unexpected end of input, expected identifier", ")"},
    {expand_derive_encode, "#[vorn(Transparent)] struct S(i32);", "unexpected attribute", "Transparent"},
    {expand_derive_encode, "#[vorn(r#transparent)] struct S(i32);", "unexpected attribute", "r#transparent"},
    {expand_derive_encode, "#[vorn(::transparent)] struct S(i32);", "unexpected attribute", ": : transparent"},
    {expand_derive_encode, "#[vorn(vorn::transparent)] struct S(i32);", "unexpected attribute",
     "vorn : : transparent"},
    {expand_derive_encode, "#[vorn(rename = \"x\")] struct S(i32);", "unexpected attribute", "rename"},
    {expand_derive_from_row, "struct S { #[vorn(foo = \"x\")] a: i32 }", "expected `,`", "="},
    {expand_derive_from_row, "struct S { #[vorn(skip(x))] a: i32 }", "expected `,`", "( x )"},
    {expand_derive_from_row, "struct S { #[vorn(rename = 1)] a: i32 }", "expected string literal", "1"},
    {expand_derive_from_row, "struct S { #[vorn(json(other))] a: i32 }",
     "Unrecognized `json` attribute. Valid values are `json` or `json(nullable)`", "other"},
    {expand_derive_from_row, "struct S { #[vorn(json(type))] a: i32 }", "expected identifier, found keyword `type`",
     "type"},
    {expand_derive_from_row, "struct S { #[vorn(json())] a: i32 }", "unexpected end of input, expected identifier",
     ")"},
    {expand_derive_from_row, "struct S { #[vorn(json(nullable, x))] a: i32 }", "unexpected token, expected `)`",
     ","},
    {expand_derive_from_row, "struct S { #[vorn(json = \"x\")] a: i32 }", "expected `,`", "="},
};

TEST(HelperAttribute, SyntaxErrorsAtTheirSpan) {
  expect_errors(kSyntaxErrors);
}

// Repeated keys, the rename_all value, the json/flatten clash and try_from's type.
const ErrorCase kValueErrors[] = {
    {expand_derive_encode, "#[vorn(transparent, transparent)] struct S(i32);", "duplicate attribute",
     "# [ vorn ( transparent , transparent ) ]"},
    {expand_derive_encode, "#[vorn(transparent)] #[vorn(transparent)] struct S(i32);", "duplicate attribute",
     "# [ vorn ( transparent ) ]"},
    {expand_derive_encode, "#[vorn(no_pg_array)] #[doc = \"x\"] #[vorn(no_pg_array)] struct S(i32);",
     "duplicate attribute", "# [ vorn ( no_pg_array ) ]"},
    {expand_derive_encode, "#[vorn(default, default)] struct S(i32);", "duplicate attribute",
     "# [ vorn ( default , default ) ]"},
    {expand_derive_encode, "#[vorn(rename_all = \"snake_case\", rename_all = \"Snake\")] enum E { A }",
     "unexpected value for rename_all", "\"Snake\""},
    {expand_derive_encode, "#[vorn(rename_all = \"snake_case\")] #[vorn(rename_all = \"kebab-case\")] enum E { A }",
     "duplicate attribute", "\"kebab-case\""},
    {expand_derive_encode, "#[vorn(type_name = \"a\", type_name = r\"b\")] struct S(i32);", "duplicate attribute",
     "r\"b\""},
    {expand_derive_from_row, "struct S { #[vorn(rename = \"a\")] #[vorn(rename = \"b\")] a: i32 }",
     "duplicate attribute", "\"b\""},
    {expand_derive_from_row, "struct S { #[vorn(try_from = \"i64\", try_from = \"not a type\")] a: i32 }",
     "duplicate attribute", "\"not a type\""},
    {expand_derive_from_row, "struct S { #[vorn(try_from = \"Vec<\")] a: i32 }",
     "unexpected end of input, expected type", "\"Vec<\""},
    {expand_derive_from_row, "struct S { #[vorn(try_from = \"(i64\")] a: i32 }", "unclosed delimiter", "\"(i64\""},
    {expand_derive_from_row, "struct S { #[vorn(try_from = \"i64 i32\")] a: i32 }", "unexpected token",
     "\"i64 i32\""},
    {expand_derive_from_row, "struct S { #[vorn(json, flatten)] a: i32 }",
     "Cannot use `json` and `flatten` together on the same field", "# [ vorn ( json , flatten ) ]"},
    {expand_derive_from_row, "struct S { #[vorn(json)] #[vorn(flatten)] a: i32 }",
     "Cannot use `json` and `flatten` together on the same field", "# [ vorn ( flatten ) ]"},
    {expand_derive_from_row, "struct S { #[vorn(flatten)] #[vorn(json(nullable))] a: i32 }",
     "Cannot use `json` and `flatten` together on the same field", "# [ vorn ( json ( nullable ) ) ]"},
    {expand_derive_encode, "#[repr(u8)] #[repr(u16)] enum E { A }", "duplicate attribute", "u16"},
    {expand_derive_encode, "#[repr(u8)] #[repr(C, packed)] enum E { A }", "duplicate attribute", "C , packed"},
    {expand_derive_encode, "#[repr(a::b)] enum E { A }", "expected a single identifier in #[repr(..)]", "a : : b"},
    {expand_derive_encode, "#[repr] enum E { A }", "expected attribute arguments in parentheses: #[repr(...)]",
     "repr"},
    {expand_derive_encode, "#[repr(u8 u16)] enum E { A }", "expected `,`", "u16"},
};

TEST(HelperAttribute, ValueErrorsAtTheirSpan) {
  expect_errors(kValueErrors);
}

// Each shape's check, in the order of its tests.
const ErrorCase kShapeChecks[] = {
    {expand_derive_type, "#[vorn(transparent)] enum E { A }", "unexpected #[vorn(transparent)]",
     "# [ vorn ( transparent ) ] enum E { A }"},
    {expand_derive_type, "#[repr(u8)] #[vorn(transparent, rename_all = \"snake_case\")] enum E { A }",
     "unexpected #[vorn(transparent)]", "# [ repr ( u8 ) ] # [ vorn ( transparent , rename_all = \"snake_case\" ) ] enum E { A }"},
    {expand_derive_decode, "#[repr(i32)] #[vorn(rename_all = \"snake_case\")] enum E { A }",
     "unexpected #[vorn(rename_all = ..)]", "# [ repr ( i32 ) ] # [ vorn ( rename_all = \"snake_case\" ) ] enum E { A }"},
    {expand_derive_decode, "#[repr(i32)] enum E { A, #[vorn(rename = \"b\")] B = 2 }", "unexpected #[vorn(rename = ..)]",
     "# [ vorn ( rename = \"b\" ) ] B = 2"},
    {expand_derive_decode, "#[repr(i32)] enum E { #[vorn(json(x))] A }",
     "Unrecognized `json` attribute. Valid values are `json` or `json(nullable)`", "x"},
    {expand_derive_encode, "#[vorn(transparent)] struct S { a: i32 }", "unexpected #[vorn(transparent)]",
     "# [ vorn ( transparent ) ] struct S { a : i32 }"},
    {expand_derive_encode, "#[vorn(rename_all = \"camelCase\")] struct S { a: i32 }",
     "unexpected #[vorn(rename_all = ..)]", "# [ vorn ( rename_all = \"camelCase\" ) ] struct S { a : i32 }"},
    {expand_derive_encode, "#[repr(packed)] struct S { a: i32 }", "unexpected #[repr(..)]",
     "# [ repr ( packed ) ] struct S { a : i32 }"},
    {expand_derive_type, "struct S { a: i32, #[vorn(rename = \"x\")] b: i32 }", "unexpected #[vorn(rename = ..)]",
     "# [ vorn ( rename = \"x\" ) ] b : i32"},
    {expand_derive_type, "#[vorn(rename_all = \"snake_case\")] struct S(pub i32);", "unexpected #[vorn(rename_all = ..)]",
     "pub i32"},
    {expand_derive_type, "struct S(#[vorn(rename = \"x\")] i32);", "unexpected #[vorn(rename = ..)]",
     "# [ vorn ( rename = \"x\" ) ] i32"},
    {expand_derive_encode, "#[vorn(rename_all = \"snake_case\")] union U { a: i32 }", "unions are not supported",
     "# [ vorn ( rename_all = \"snake_case\" ) ] union U { a : i32 }"},
    {expand_derive_encode, "#[vorn(bogus)] union U { a: i32 }", "unexpected attribute", "bogus"},
};

TEST(HelperAttribute, ShapeChecksRefuseWhatTheShapeCannotUse) {
  expect_errors(kShapeChecks);
}

// What the checks let through expands.
TEST(HelperAttribute, ChecksAcceptTheOtherKeys) {
  for (std::string_view src : {
           "#[vorn()] #[vorn(transparent,)] struct S(i64);",
           "#[repr(transparent)] #[vorn(transparent, type_name = \"x\", no_pg_array, default)] struct S(#[vorn(default, skip, json, try_from = \"i64\")] i64);",
           "#[vorn(type_name = \"p\", no_pg_array, default)] struct S { #[vorn(default, skip, json(nullable), try_from = \"i64\")] a: i32 }",
           "#[repr(u8)] #[vorn(type_name = \"x\", no_pg_array, default)] enum E { #[vorn(skip, default)] A }",
           "#[vorn(type_name = \"x\", no_pg_array, default, rename_all = \"snake_case\")] enum E { #[vorn(foo, flatten)] A }",
       }) {
    for (testing::Expander e : {expand_derive_type, expand_derive_encode, expand_derive_decode}) {
      EXPECT_EQ(expand(e, src).find("error:"), std::string::npos) << src;
    }
  }
}

TEST(HelperAttribute, ContainerRecord) {
  auto attrs = parse_container_attributes(
      item("#[doc = \"d\"] #[vorn::other] #[vorn(rename_all = \"kebab-case\", type_name = r#\"a\"b\"#)] "
           "#[repr(align(4))] #[repr(C, i32)] #[vorn(no_pg_array)] enum E { A }")
          .attrs);
  ASSERT_TRUE(attrs) << attrs.error().message();
  EXPECT_FALSE(attrs->transparent);
  ASSERT_TRUE(attrs->repr);
  EXPECT_EQ(attrs->repr->name, "C");
  ASSERT_TRUE(attrs->type_name);
  EXPECT_EQ(attrs->type_name->value(), "a\"b");
  EXPECT_EQ(attrs->type_name->get().text, "\"a\\\"b\"");
  EXPECT_EQ(attrs->rename_all, CaseStyle::Kebab);
  EXPECT_TRUE(attrs->no_pg_array);
  EXPECT_FALSE(attrs->default_);

  auto none = parse_container_attributes(item("#[repr(align(8))] enum E { A }").attrs);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->repr);
}

TEST(HelperAttribute, ChildRecord) {
  syntax::DeriveInput in = item(
      "struct S { #[vorn(rename = \"n\\u{e9}\", default)] #[vorn(json(nullable), json, skip, flatten_not, try_from = \"Vec<i64>\")] a: i32 }");
  auto attrs = parse_child_attributes(in.fields.fields[0].attrs);
  ASSERT_TRUE(attrs) << attrs.error().message();
  EXPECT_EQ(attrs->rename, "n\u00e9");
  EXPECT_TRUE(attrs->default_);
  EXPECT_FALSE(attrs->flatten);
  EXPECT_TRUE(attrs->skip);
  EXPECT_EQ(attrs->json, JsonKind::Plain);
  ASSERT_TRUE(attrs->try_from);
  EXPECT_EQ(attrs->try_from->tokens.to_string(), "Vec < i64 >");

  auto nullable = parse_child_attributes(item("struct S { #[vorn(json, json(nullable))] a: i32 }").fields.fields[0].attrs);
  ASSERT_TRUE(nullable);
  EXPECT_EQ(nullable->json, JsonKind::Nullable);
}

// The type of `try_from` is spelled inside a string; its tokens take the literal's span.
TEST(HelperAttribute, TryFromTypeTakesTheLiteralSpan) {
  TokenStream src = vorn::macros::testing::tokenize("struct S { #[vorn(try_from = \"::std::vec::Vec<&'static str>\")] a: i32 }");
  syntax::DeriveInput in = testing::parse_item(src);
  auto attrs = parse_child_attributes(in.fields.fields[0].attrs);
  ASSERT_TRUE(attrs) << attrs.error().message();
  const TokenStream& ty = attrs->try_from->tokens;
  EXPECT_EQ(ty.to_string(), ":: std :: vec :: Vec <& 'static str >");
  const Group& list = *in.fields.fields[0].attrs[0].meta.list;
  Span literal = list.tokens()[2].span();
  for (const TokenTree& t : ty) EXPECT_EQ(t.span(), literal);
  EXPECT_EQ(ty[ty.size() - 1].punct()->spacing, Spacing::Alone);
}

}  // namespace
}  // namespace vorn::macros::derives
