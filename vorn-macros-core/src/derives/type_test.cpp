/*
 * Checks the derive expanders on small items. Where wording matters, the expansion is printed
 * through `testing::expand` and compared or searched as text; where spans or token counts matter,
 * the TokenStream itself is inspected. Printed tokens are separated by spaces, so the expected
 * headers are spelled that way too.
 */
#include <gtest/gtest.h>

#include "derives/derives.h"
#include "derives/testing/derive_support.h"
#include "testing/tokenize.h"
#include "vorn/macros/entry.h"

namespace vorn::macros::derives {
namespace {

TEST(TypeDerive, GoldenOutputs) { testing::check_golden(expand_derive_type, "src/derives/golden/type.txt"); }

// The combined expander must equal the three single ones joined in this order; the same impls in
// another order would fail.
TEST(TypeDerive, EmitsEncodeThenDecodeThenType) {
  std::string src = "enum Color { Red }";
  std::string all = testing::expand(expand_derive_type_encode_decode, src);
  std::string encode = testing::expand(expand_derive_encode, src);
  std::string decode = testing::expand(expand_derive_decode, src);
  std::string type = testing::expand(expand_derive_type, src);
  EXPECT_EQ(all, encode + decode + type);
}

// One error for the whole derive, however many expanders would refuse the item.
TEST(TypeDerive, ReportsOneErrorAndNoImplementation) {
  // Each source is refused for a different reason: a union, a unit struct, an unknown helper
  // attribute and a generic enum.
  for (std::string_view src : {"union U { a: i32 }", "struct Unit;", "#[vorn(bogus)] struct S { a: i32 }",
                               "enum E<T> { A(T) }"}) {
    TokenStream out = entry::derive_type(vorn::macros::testing::tokenize(src));
    // One compile error is eight tokens: two colons, a crate name, two colons, `compile_error`,
    // `!` and the message group. Index 5 is therefore the macro name, and a second error would
    // give sixteen.
    ASSERT_EQ(out.size(), 8u) << src;
    EXPECT_TRUE(out[5].is_ident("compile_error")) << src;
  }
}

TEST(TypeDerive, UserTokensKeepTheirSpansAndGeneratedOnesTakeTheCallSite) {
  TokenStream src = vorn::macros::testing::tokenize("#[vorn(transparent)] struct UserId(i64);");
  syntax::DeriveInput input = testing::parse_item(src);
  TokenStream out = *expand_derive_type(input);
  // Must stop the test here, since the fixed indexes below would read past a shorter stream.
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out[0].span(), Span::call_site());  // `#`
  EXPECT_TRUE(out[2].is_ident("impl"));
  EXPECT_EQ(out[2].span(), Span::call_site());
  bool found_item = false;
  // Looks at top-level tokens, not inside groups, so it is the name in the impl header that is
  // compared.
  for (const TokenTree& t : out) {
    if (t.is_ident("UserId")) {
      EXPECT_EQ(t.span(), input.ident.span);
      found_item = true;
    }
  }
  // Without this the loop would pass when no `UserId` token was emitted at all.
  EXPECT_TRUE(found_item);
}

// The non-transparent forms of a generic item would name the item without its parameters: the
// struct forms carry the generics, the enum forms refuse them.
TEST(TypeDerive, GenericItemsGetCompilingHeadersOrOneError) {
  std::string composite = testing::expand(expand_derive_type, "struct S<'a, T: Copy> where T: Clone { a: &'a T }");
  // Bounds stay in the impl's parameter list and are dropped after the item name: `T : Copy` is
  // declared, `S < 'a , T >` is used.
  EXPECT_NE(composite.find("impl < 'a , T : Copy > :: vorn :: Type < :: vorn :: Postgres > for S < 'a , T > where T : Clone {"),
            std::string::npos)
      << composite;
  std::string wrapper = testing::expand(expand_derive_type, "struct W<const N: usize>([u8; N]);");
  // A const parameter is declared as `const N : usize` but passed to the item as plain `N`.
  EXPECT_NE(wrapper.find("impl < const N : usize > :: vorn :: Type < :: vorn :: postgres :: Postgres > for W < N > {"),
            std::string::npos)
      << wrapper;
  EXPECT_EQ(testing::expand(expand_derive_type, "#[repr(u8)] enum E<'a> { A(&'a u8) }"),
            "error: generic enums are not supported\nat: # [ repr ( u8 ) ] enum E < ' a > { A ( & ' a u8 ) }\n");
}

// `DB` of the transparent forms is renamed only when the item uses the name.
TEST(TypeDerive, AddedDatabaseParameterDoesNotCollideWithTheItemsOwn) {
  std::string own = testing::expand(expand_derive_type, "#[vorn(transparent)] struct W<DB>(DB);");
  // The item already owns `DB`, so the added parameter becomes `DB1` and comes first, while the
  // where clause bounds the item's `DB` by it.
  EXPECT_NE(own.find("impl < DB1 : :: vorn :: Database , DB > :: vorn :: Type < DB1 > for W < DB > where DB : :: vorn :: Type < DB1 >"),
            std::string::npos)
      << own;
  for (auto expander : {expand_derive_encode, expand_derive_decode}) {
    std::string out = testing::expand(expander, "struct W<'q, 'r, DB>(&'q &'r DB);");
    EXPECT_NE(out.find("DB1 : :: vorn :: Database , DB >"), std::string::npos) << out;
    // A lifetime added under a name the item already declares would show up as such a doubled
    // pair.
    EXPECT_EQ(out.find("< 'q , 'q"), std::string::npos) << out;
    EXPECT_EQ(out.find("< 'r , 'r"), std::string::npos) << out;
  }
}

TEST(DeriveEntry, ParseErrorsBecomeCompileErrors) {
  TokenStream out = entry::derive_encode(vorn::macros::testing::tokenize("struct"));
  EXPECT_NE(out.to_string().find("compile_error"), std::string::npos);
}

}  // namespace
}  // namespace vorn::macros::derives
