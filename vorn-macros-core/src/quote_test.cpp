/*
 * Checks how quote() turns a template string and named arguments into a token stream, and how
 * quote_into() appends the same result to a stream that already exists. Most tests compare the
 * printed form, where single spaces between tokens make the expected strings exact, and then check
 * spans where the text can't show the difference. Arguments come as borrowed lvalues or as rvalues
 * whose trees may be moved out, so several tests check which of them survive the call. The last
 * test covers the tokens that SpannedError produces for a compile error.
 */
#include "vorn/macros/quote.h"

#include <gtest/gtest.h>

#include "testing/tokenize.h"
#include "vorn/core/bug.h"
#include "vorn/macros/error.h"

namespace vorn::macros {
namespace {

// `#(...),*` puts the comma between rounds, while in `#(#fields;)*` the semicolon is part of the
// body and follows each round: `a ; b ;`. `ty` is a single stream, so it is repeated whole beside
// each element of `fields`.
TEST(Quote, SubstitutesPlaceholdersAndRepetitions) {
  TokenStream ty = testing::tokenize("Vec<u8>");
  std::vector<TokenStream> fields = {testing::tokenize("a"), testing::tokenize("b")};
  TokenStream out = quote(
      "#[automatically_derived] impl<'r> ::vorn::Decode<'r> for #ty { fn f() { #(#fields: #ty),* } #(#fields;)* }",
      {{"ty", ty}, {"fields", fields}});
  EXPECT_EQ(out.to_string(),
            "# [automatically_derived] impl < 'r > :: vorn :: Decode < 'r > for Vec < u8 > "
            "{fn f () {a : Vec < u8 > , b : Vec < u8 >} a ; b ;}");
}

TEST(Quote, TemplateTokensTakeTheGivenSpanAndArgumentsKeepTheirs) {
  TokenStream name = testing::tokenize("user_name");
  TokenStream out = quote("let #name = 1;", {{"name", name}}, Span{7});
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].span(), Span{7});
  EXPECT_EQ(out[1].span(), name[0].span());
  EXPECT_EQ(out[3].literal()->text, "1");
  EXPECT_EQ(out[3].span(), Span{7});

  // Groups without placeholders too, at every depth, whichever span came first.
  for (uint32_t id : {7u, 0u, 8u, 7u}) {
    TokenStream call = quote("f((a), []) #name", {{"name", name}}, Span{id});
    ASSERT_EQ(call.size(), 3u);
    const Group* args = call[1].group();
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(args->span, Span{id});
    EXPECT_EQ(args->span_close, Span{id});
    EXPECT_EQ(args->tokens()[0].span(), Span{id});
    EXPECT_EQ(args->tokens()[0].group()->tokens()[0].span(), Span{id});
    EXPECT_EQ(call.to_string(), "f ((a) , []) user_name");
  }
}

// A lifetime is two trees, a Joint `'` and an identifier, so the character literal `'b'` sits at
// index 2. A `#` with nothing after it stays an ordinary token.
TEST(Quote, LexesLifetimesCharactersAndJointOperators) {
  TokenStream out = quote("'a 'b' x::y -> => != #");
  EXPECT_EQ(out.to_string(), "'a 'b' x :: y -> => != #");
  EXPECT_TRUE(out[0].is_punct('\''));
  EXPECT_EQ(out[0].punct()->spacing, Spacing::Joint);
  EXPECT_EQ(out[2].literal()->text, "'b'");
}

TEST(Quote, QuoteIntoAppendsWhatQuoteReturns) {
  // Many appends to one stream, which grows past its first room, with rvalue arguments moved in and
  // borrowed ones kept: the stream is the quotes' concatenation, trees and spans alike.
  TokenStream name = testing::tokenize("n");
  TokenStream out = testing::tokenize("start");
  std::string expected = "start";
  std::vector<Span> spans = {out[0].span()};
  // Each round appends five top-level trees (`let`, name, `=`, group, `;`), so the stream ends
  // with 1 + 40 * 5 = 201 of them, with a different span per round.
  for (uint32_t i = 0; i < 40; ++i) {
    Span span{100 + i};
    quote_into(out, "let #name = (#value, [x]);", {{"name", name}, {"value", testing::tokenize("v w")}}, span);
    TokenStream alone = quote("let #name = (#value, [x]);", {{"name", name}, {"value", testing::tokenize("v w")}}, span);
    expected += " " + alone.to_string();
    for (const TokenTree& t : alone) spans.push_back(t.span());
  }
  EXPECT_EQ(out.to_string(), expected);
  ASSERT_EQ(out.size(), spans.size());
  for (size_t i = 0; i < spans.size(); ++i) EXPECT_EQ(out[i].span(), spans[i]) << i;
  EXPECT_EQ(name.to_string(), "n");
}

// A stream named once can give up its trees, but `twice` appears three times in the template, one
// of them inside a repetition, so each use must still find it whole.
TEST(Quote, RvalueStreamsAreMovedWhereNamedOnceAndCopiedElsewhere) {
  TokenStream kept = testing::tokenize("k");
  TokenStream out = quote("f(#once, #twice, #twice, #kept) #(#list #twice)*",
                          {{"once", testing::tokenize("a + b")},
                           {"twice", testing::tokenize("c")},
                           {"kept", kept},
                           {"list", std::vector<TokenStream>{testing::tokenize("l1"), testing::tokenize("l2")}}});
  EXPECT_EQ(out.to_string(), "f (a + b , c , c , k) l1 c l2 c");
  EXPECT_EQ(kept.to_string(), "k") << "an lvalue is borrowed";

  // A QuoteArgs variable holding an rvalue stream serves one quote only.
  QuoteArgs args = {{"x", testing::tokenize("x")}};
  EXPECT_EQ(quote("#x", args).to_string(), "x");
  // The first call took the trees out of `args`; a second use must be reported as a bug and not
  // quietly expand to nothing.
  EXPECT_THROW(quote("#x", args), InternalBug);
}

TEST(Quote, RvalueListElementsAreMovedWhereNamedOnceInOneRepetition) {
  auto list = [] { return std::vector<TokenStream>{testing::tokenize("a b"), testing::tokenize("(c)")}; };
  struct Case {
    const char* tmpl;
    const char* out;
  };
  // The cases name the list once in one repetition, twice in one round, in two separate
  // repetitions, and once inside a nested group. Moving elements out too early would leave a later
  // use empty.
  for (const Case& c : {Case{"#(#l);*", "a b ; (c)"}, Case{"#(#l #l),*", "a b a b , (c) (c)"},
                        Case{"#(f(#l))* #(#l)*", "f (a b) f ((c)) a b (c)"}, Case{"[#(#l :)*]", "[a b : (c) :]"}}) {
    EXPECT_EQ(quote(c.tmpl, {{"l", list()}}).to_string(), c.out) << c.tmpl;
  }
  // The same with a list of single trees.
  auto trees = [] { return QuoteArg::each({make_ident("a"), make_group(Delimiter::Parenthesis, testing::tokenize("c"))}); };
  for (const Case& c : {Case{"#(#l);*", "a ; (c)"}, Case{"#(#l #l),*", "a a , (c) (c)"},
                        Case{"#(f(#l))* #(#l)*", "f (a) f ((c)) a (c)"}, Case{"[#(#l :)*]", "[a : (c) :]"}}) {
    EXPECT_EQ(quote(c.tmpl, {{"l", trees()}}).to_string(), c.out) << c.tmpl;
  }
  // Lists of single trees, and a borrowed list, which stays as it was.
  std::vector<TokenStream> kept = list();
  EXPECT_EQ(quote("#(#i = #k),*", {{"i", QuoteArg::each({make_ident("x"), make_ident("y")})}, {"k", kept}}).to_string(),
            "x = a b , y = (c)");
  EXPECT_EQ(kept[0].to_string(), "a b");
  EXPECT_EQ(quote("#(#i)*", {{"i", std::vector<Ident>{make_ident("p"), make_ident("q")}}}).to_string(), "p q");

  // A QuoteArgs variable holding an rvalue list serves one quote only.
  QuoteArgs args = {{"l", list()}};
  EXPECT_EQ(quote("#(#l)*", args).to_string(), "a b (c)");
  EXPECT_THROW(quote("#(#l)*", args), InternalBug);
  QuoteArgs each_args = {{"l", trees()}};
  EXPECT_EQ(quote("#(#l)*", each_args).to_string(), "a (c)");
  EXPECT_THROW(quote("#(#l)*", each_args), InternalBug);
}

TEST(Quote, ATemplateRewrittenInPlaceIsLexedAfresh) {
  // Same address, same length, other text: the lookup by address must not serve the old one.
  std::string tmpl = "f(#x)";
  TokenStream x = testing::tokenize("1");
  EXPECT_EQ(quote(tmpl, {{"x", x}}).to_string(), "f (1)");
  tmpl[0] = 'g';
  EXPECT_EQ(quote(tmpl, {{"x", x}}).to_string(), "g (1)");
  // The new text is one character shorter, and the view is built from pointer and length, so the
  // length has to count as well as the address.
  tmpl = "[#x]";
  EXPECT_EQ(quote(std::string_view(tmpl.data(), 4), {{"x", x}}).to_string(), "[1]");
}

// The three failures are a group left open, a placeholder without an argument, and a repetition
// whose one argument is a single stream, which gives no number of rounds.
TEST(Quote, BrokenTemplatesAreInternalBugs) {
  EXPECT_THROW(quote("{ ("), InternalBug);
  EXPECT_THROW(quote("#missing"), InternalBug);
  EXPECT_THROW(quote("#(#x)*", {{"x", TokenStream()}}), InternalBug);
}

TEST(SpannedError, CompileErrorFormCarriesStartAndEndSpans) {
  TokenStream tokens = testing::tokenize("a b c");
  SpannedError e = SpannedError::spanned(tokens, "bad \"thing\"");
  TokenStream out = e.to_compile_error();
  EXPECT_EQ(out.to_string(), R"(:: core :: compile_error ! {"bad \"thing\""})");
  ASSERT_EQ(out.size(), 8u);
  // The seven trees before the group (`::core::compile_error!`, each colon counted) carry the
  // first token's span; the group and its message carry the last one's, so together they enclose
  // `a b c`.
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(out[i].span(), tokens[0].span()) << i;
  const Group* body = out[7].group();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->span, tokens[2].span());
  EXPECT_EQ(body->tokens()[0].span(), tokens[2].span());
}

}  // namespace
}  // namespace vorn::macros
