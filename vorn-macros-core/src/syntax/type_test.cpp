/*
 * Checks the type and path parsers by tokenizing Rust source, parsing it and comparing the kind,
 * element count, token text or error with what is expected. Tests that go through `parse_all`
 * require the whole input to be consumed, while those that build a `ParseStream` themselves look
 * at what the parser leaves behind. The tables name the source in each failure message, so one bad
 * row can be found without a debugger.
 */
#include <gtest/gtest.h>

#include <string>

#include "testing/syntax.h"

namespace vorn::macros::syntax {
namespace {

using testing::span_of;
using testing::text;
using testing::tokenize;
using Kind = Type::Kind;

// Expects one kind and one element count for each source. `elems` counts only directly nested
// types: `(A, B<C, D>)` has 2, while `Vec<Option<T>>` has 0 because generic arguments stay in the
// path segment.
TEST(ParseType, RecognisesEveryShape) {
  struct Case {
    const char* source;
    Kind kind;
    size_t elems;
  };
  // Some rows differ by a single token on purpose: `(A)` is `Paren` but `(A,)` a tuple, and
  // `r#dyn` is an ordinary path because the raw form is no keyword. `r#for + Send` therefore
  // becomes a trait object through its `+`, not through a `for<..>` prefix. The row in white
  // square brackets exercises a `None`-delimited group.
  const Case cases[] = {
      {"u8", Kind::Path, 0},
      {"Vec<Option<T>>", Kind::Path, 0},
      {"::std::x::Y", Kind::Path, 0},
      {"<T as Tr>::A", Kind::Path, 0},
      {"<Vec<T>>::Item", Kind::Path, 0},
      {"Fn(A, B) -> C", Kind::Path, 0},
      {"Box<dyn Fn() -> u8 + Send + 'static>", Kind::Path, 0},
      {"HashMap<K, Vec<V>>", Kind::Path, 0},
      {"Iterator<Item = u8>", Kind::Path, 0},
      {"Tr<Item: Clone + Send, N = 3>", Kind::Path, 0},
      {"A<3, { N + 1 }, -1, 'a, true, [u8; 2]>", Kind::Path, 0},
      {"Self", Kind::Path, 0},
      {"r#dyn", Kind::Path, 0},
      {"r#impl::X<u8>", Kind::Path, 0},
      {"r#for + Send", Kind::TraitObject, 0},
      {"&'a mut T", Kind::Reference, 1},
      {"&T", Kind::Reference, 1},
      {"&&T", Kind::Reference, 1},
      {"*const T", Kind::Ptr, 1},
      {"*mut [u8]", Kind::Ptr, 1},
      {"()", Kind::Tuple, 0},
      {"(A,)", Kind::Tuple, 1},
      {"(A, B<C, D>)", Kind::Tuple, 2},
      {"(A)", Kind::Paren, 1},
      {"[T]", Kind::Slice, 1},
      {"[T; 4]", Kind::Array, 1},
      {"[u8; N * 2]", Kind::Array, 1},
      {"_", Kind::Infer, 0},
      {"!", Kind::Never, 0},
      {"\u27E6Vec<u8>\u27E7", Kind::Group, 1},
      {"dyn A + B<C> + 'a", Kind::TraitObject, 0},
      {"dyn for<'a> Fn(&'a u8)", Kind::TraitObject, 0},
      {"A + Send", Kind::TraitObject, 0},
      {"'a + Tr", Kind::TraitObject, 0},
      {"impl Fn(u8) -> u8 + Send", Kind::ImplTrait, 0},
      {"impl ?Sized + use<'a, T>", Kind::ImplTrait, 0},
      {"fn(u8) -> u8", Kind::BareFn, 0},
      {"unsafe extern \"C\" fn(i32, ...)", Kind::BareFn, 0},
      {"for<'a> fn(x: &'a u8, _: u8) -> &'a u8", Kind::BareFn, 0},
      {"m!(x)", Kind::Macro, 0},
      {"a::m![x]", Kind::Macro, 0},
  };
  for (const Case& c : cases) {
    auto ty = parse_all(tokenize(c.source), parse_type);
    // The assertion has to stop the test here, because the lines below dereference the result.
    ASSERT_TRUE(ty) << c.source << ": " << ty.error().message();
    EXPECT_EQ(ty->kind, c.kind) << c.source;
    EXPECT_EQ(ty->elems.size(), c.elems) << c.source;
    // Equal text shows that `tokens` spans the entire source, including bounds and array lengths
    // that the parser checks but does not store.
    EXPECT_EQ(text(ty->tokens), text(c.source)) << c.source;
  }
}

// Covers nested and combined forms for acceptance and complete token capture, without looking at
// the kind. `dyn (Tr) + Send` reaches the parenthesised bound, and `&(dyn Tr + Send)` needs its
// parentheses because a reference target stops at `+`.
TEST(ParseType, AcceptsRustTypes) {
  for (const char* source : {"impl Trait",
                             "dyn Trait + 'static",
                             "&'static str",
                             "&dyn Fn(&str) -> bool",
                             "Box<dyn Error + Send + Sync>",
                             "Option<&'a mut [T]>",
                             "fn()",
                             "<T as Iterator>::Item",
                             "[[u8; 4]; 4]",
                             "(u8, (u16, u32))",
                             "Result<(), Box<dyn std::error::Error>>",
                             "Pin<Box<dyn Future<Output = ()> + Send + 'a>>",
                             "PhantomData<fn() -> T>",
                             "Cow<'a, str>",
                             "*const *mut u8",
                             "impl for<'a> Fn(&'a u8)",
                             "Self::Item",
                             "crate::a::B",
                             "Foo<{1 + 2}>",
                             "Foo<N>",
                             "dyn (Tr) + Send",
                             "&(dyn Tr + Send)",
                             "extern fn()",
                             "<<T as A>::B as C>::D",
                             "Vec<Vec<Vec<u8>>>",
                             "Fn() -> Box<dyn Fn() -> u8>",
                             "[u8; { N }]",
                             "&mut &T",
                             "impl Iterator<Item = &'a u8> + 'a",
                             "a::b::<C>::D",
                             "Option<fn(u8) -> u8>",
                             "Tr<'a, Assoc<'a> = u8>"}) {
    auto ty = parse_all(tokenize(source), parse_type);
    ASSERT_TRUE(ty) << source << ": " << ty.error().message();
    EXPECT_EQ(text(ty->tokens), text(source)) << source;
  }
}

// Separates the two ways to get `Kind::Path`: a plain path keeps its segments, a qualified one
// does not.
TEST(ParseType, KeepsThePathOfAPlainPathType) {
  auto ty = parse_all(tokenize("::std::vec::Vec<Option<T>>"), parse_type);
  ASSERT_TRUE(ty && ty->path);
  EXPECT_TRUE(ty->path->leading_colon);
  // A fatal check, since the indexing below would run out of range with fewer segments.
  ASSERT_EQ(ty->path->segments.size(), 3u);
  EXPECT_EQ(ty->path->segments[2].ident.name, "Vec");
  EXPECT_EQ(text(ty->path->segments[2].arguments), text("<Option<T>>"));
  EXPECT_TRUE(ty->path->segments[0].arguments.empty());

  auto qualified = parse_all(tokenize("<T as Tr>::A"), parse_type);
  ASSERT_TRUE(qualified);
  // `<T as Tr>::A` parses successfully, yet only its tokens describe it.
  EXPECT_FALSE(qualified->path);

  auto elem = parse_all(tokenize("&'a [Vec<u8>]"), parse_type);
  ASSERT_TRUE(elem);
  ASSERT_EQ(elem->elems.size(), 1u);
  EXPECT_EQ(elem->elems[0].kind, Kind::Slice);
  // Walks reference, slice, element: each level keeps its own token range, and the innermost one
  // is just `Vec<u8>`.
  EXPECT_EQ(text(elem->elems[0].elems[0].tokens), text("Vec<u8>"));
}

// `>>`, `>=` and `>>=` arrive as joint `>` puncts: a generic list closes at the first `>` and
// leaves the rest.
TEST(ParseType, SplitsJointClosingAngles) {
  // `type` is the prefix the parser must consume and `rest` the source text that must remain.
  struct Case {
    const char* source;
    const char* type;
    const char* rest;
  };
  // In `Vec<Vec<u8>>` the inner list takes the first `>` and the outer list the second. In
  // `Vec<u8>= x` the list closes at `>`, so `=` and `x` are left over. The last row has the
  // opposite case, an argument that itself opens with `<`.
  const Case cases[] = {
      {"Vec<Vec<u8>>", "Vec<Vec<u8>>", ""},
      {"Vec<u8>= x", "Vec<u8>", "= x"},
      {"A<B<C>>= d", "A<B<C>>", "= d"},
      {"A<B<C<D>>>, e", "A<B<C<D>>>", ", e"},
      {"Vec<<T as Tr>::A>", "Vec<<T as Tr>::A>", ""},
  };
  for (const Case& c : cases) {
    TokenStream tokens = tokenize(c.source);
    ParseStream in(tokens);
    // Parses from the stream directly, because `parse_all` would reject the rows that leave
    // tokens.
    auto ty = parse_type(in);
    ASSERT_TRUE(ty) << c.source << ": " << ty.error().message();
    EXPECT_EQ(text(ty->tokens), text(c.type)) << c.source;
    TokenStream rest = in.take_rest();
    // Compares only the number of remaining tokens: 2 for `= x`, 0 for an empty rest.
    EXPECT_EQ(rest.size(), tokenize(c.rest).size()) << c.source;
  }
}

// Each row gives the source, the message and the token the error must point at, or `nullptr` where
// the input itself runs out. Inside a group the end is reported at the closing delimiter, as `[u8;
// ]` shows with `]`. For `u8 u16` the type is complete after `u8`, so the error is about the
// leftover token.
TEST(ParseType, FailsAtTheOffendingToken) {
  testing::expect_errors(
      {
          {"", "unexpected end of input, expected type", nullptr},
          {"&", "unexpected end of input, expected type", nullptr},
          {"1", "expected type", "1"},
          {"*u8", "expected `mut` or `const`", "u8"},
          {"Vec<u8 u16>", "expected `,`", "u16"},
          {"(A B)", "expected `,`", "B"},
          {"[u8; ]", "unexpected end of input, expected expression", "]"},
          {"a::", "unexpected end of input, expected identifier", nullptr},
          {"a::struct", "expected identifier, found keyword `struct`", "struct"},
          {"dyn", "unexpected end of input, expected trait bound", nullptr},
          {"u8 u16", "unexpected token", "u16"},
      },
      parse_type);
}

// `is_ident` holds only for a single bare segment: a leading `::`, a second segment, generic
// arguments or a raw prefix each make it false.
TEST(ParsePath, StylesAndIdentQueries) {
  auto single = parse_all(tokenize("vorn"), parse_path);
  ASSERT_TRUE(single);
  EXPECT_TRUE(single->is_ident("vorn"));
  ASSERT_NE(single->get_ident(), nullptr);

  for (const char* source : {"::vorn", "vorn::x", "vorn<T>", "r#vorn"}) {
    auto p = parse_all(tokenize(source), parse_path);
    ASSERT_TRUE(p) << source;
    EXPECT_FALSE(p->is_ident("vorn")) << source;
  }
  // A raw identifier is still a single identifier, so `get_ident` returns it and `raw` records the
  // prefix.
  auto raw = parse_all(tokenize("r#type"), parse_path);
  ASSERT_TRUE(raw && raw->get_ident());
  EXPECT_TRUE(raw->get_ident()->raw);

  // A module-style path stops before generic arguments.
  TokenStream tokens = tokenize("vorn::postgres::Postgres<T>");
  ParseStream in(tokens);
  auto mod = parse_mod_style_path(in);
  ASSERT_TRUE(mod);
  EXPECT_EQ(mod->segments.size(), 3u);
  EXPECT_EQ(text(mod->tokens), text("vorn::postgres::Postgres"));
  // The `<` must still be next in the stream, so that a caller can parse the arguments itself.
  EXPECT_TRUE(in.peek_punct("<"));
}

}  // namespace
}  // namespace vorn::macros::syntax
