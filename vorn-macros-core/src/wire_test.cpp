/*
 * Tests the encoder and decoder of the token format against fixed bytes, against each other and
 * against broken buffers. Tokens from the test tokenizer carry span ids from 2 up, so they are
 * written one by one. Tokens from quote templates sit at the call site, so runs of them are
 * written as source text. The first tests use the former path, the WireSourceRuns tests the
 * latter, and both paths must report an invalid identifier in the same way.
 */
#include "wire.h"

#include <algorithm>

#include <fmt/format.h>

#include "vorn/macros/quote.h"

#include <gtest/gtest.h>

#include "testing/tokenize.h"
#include "vorn/macros/error.h"

namespace vorn::macros::wire {
namespace {

using testing::tokenize;
using Bytes = std::vector<uint8_t>;

TEST(Wire, EncodesTheFormatOfTheBoundary) {
  // `(r#a) +=`: group 1+1+12, ident 1+1+4+4+1, end, punct 1+1+1+4 twice, end.
  const Bytes expected = {
      0x01, 0x00, 2, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0,  // group ( span 2, open 3, close 5
      0x02, 0x01, 4, 0, 0, 0, 1, 0, 0, 0, 'a',         // ident raw, span 4, len 1
      0x00,                                            // end of the group
      0x03, '+', 0x01, 6, 0, 0, 0,                     // `+` joint
      0x03, '=', 0x00, 7, 0, 0, 0,                     // `=` alone
      0x00};
  EXPECT_EQ(encode(tokenize("(r#a) +=")), expected);
  auto decoded = decode(expected);
  ASSERT_TRUE(decoded) << decoded.error();
  // Encoding the decoded trees again checks the decoder without a comparison of trees: a lost
  // span, raw flag or spacing would change the bytes.
  EXPECT_EQ(encode(*decoded), expected);
}

TEST(Wire, RoundTripsEveryTokenKind) {
  const char* sources[] = {
      "",
      "fn f<'a>(x: &'a str) -> Result<(), E> { x.len() as _ }",
      "r#type r#match self _ héllo",
      "b\"\\x00\" 'c' 3usize 0 1.5e3f64 r#\"raw \"q\" \"# br\"b\" \"\\u{1F600}\"",
      "\u27E6a + \u27E6b\u27E7\u27E7 [1, 2] {} ()",
      "a += b; c::<D> ..= 'x: loop {} #[attr] $ @ ~ ?",
  };
  for (const char* source : sources) {
    Bytes bytes = encode(tokenize(source));
    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded) << source << ": " << decoded.error();
    EXPECT_EQ(encode(*decoded), bytes) << source;
    // Needed beside the byte comparison: if the encoder had replaced the output with a compile
    // error, those bytes would round-trip too, but the text would differ from the source.
    EXPECT_EQ(decoded->to_string(), tokenize(source).to_string()) << source;
  }
}

TEST(Wire, KeepsTheInvisibleDelimiter) {
  auto decoded = decode(encode(tokenize("\u27E6x as _\u27E7")));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 1u);
  const Group* g = (*decoded)[0].group();
  ASSERT_NE(g, nullptr);
  // Checked on the group itself, because an invisible delimiter prints as nothing and a text
  // comparison could not notice its loss.
  EXPECT_EQ(g->delimiter, Delimiter::None);
  EXPECT_EQ(g->tokens().size(), 3u);
}

TEST(Wire, RejectsMalformedBuffers) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  // The reported position is where the reader stands after what it consumed, so an unknown tag in
  // byte 0 is reported at byte 1. In the unclosed group, the single end tag closes the group and
  // leaves the outer stream without one. In the text and literal rows, the stated length exceeds
  // the bytes that remain.
  const Case cases[] = {
      {"empty", {}, "at byte 0: missing end tag"},
      {"no end tag", {0x03, '+', 0, 2, 0, 0, 0}, "at byte 7: missing end tag"},
      {"unknown tag", {0x07, 0x00}, "at byte 1: unknown tag 7"},
      {"bad delimiter", {0x01, 4, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0, 0}, "bad group delimiter"},
      {"truncated group", {0x01, 0, 2, 0, 0, 0, 3, 0}, "truncated group"},
      {"unclosed group", {0x01, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0x00}, "missing end tag"},
      {"raw flag", {0x02, 2, 2, 0, 0, 0, 1, 0, 0, 0, 'a', 0x00}, "bad identifier"},
      {"text past the end", {0x02, 0, 2, 0, 0, 0, 9, 0, 0, 0, 'a', 0x00}, "bad identifier"},
      {"letter as punctuation", {0x03, 'a', 0, 2, 0, 0, 0, 0x00}, "bad punctuation"},
      {"spacing", {0x03, '+', 2, 2, 0, 0, 0, 0x00}, "bad punctuation"},
      {"truncated literal", {0x04, 2, 0, 0, 0, 3, 0, 0, 0, '1', 0x00}, "bad literal"},
      {"leftover bytes", {0x00, 0x00}, "at byte 1: bytes after the token stream"},
  };
  for (const Case& c : cases) {
    auto decoded = decode(c.bytes);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_NE(decoded.error().find(c.error), std::string::npos) << c.name << ": " << decoded.error();
    EXPECT_TRUE(decoded.error().starts_with("malformed token buffer at byte ")) << c.name;
  }
}

TEST(Wire, ReplacesOutputWithAnInvalidIdentifierByACompileError) {
  struct Case {
    Ident ident;
    const char* message;
  };
  // Span 9 marks the bad identifier, so the expected error must carry that span and not the one of
  // the group around it.
  const Case cases[] = {
      {{"self", true, {9}}, "`r#self` is not a valid identifier"},
      {{"_", true, {9}}, "`r#_` is not a valid identifier"},
      {{"crate", true, {9}}, "`r#crate` is not a valid identifier"},
      {{"1x", false, {9}}, "`1x` is not a valid identifier"},
      {{"a-b", false, {9}}, "`a-b` is not a valid identifier"},
      {{"", false, {9}}, "`` is not a valid identifier"},
  };
  for (const Case& c : cases) {
    // The bad identifier sits inside a group, after a valid one.
    TokenStream inner = tokenize("ok +");
    inner.push(c.ident);
    TokenStream output = tokenize("let x =");
    output.push(make_group(Delimiter::Parenthesis, inner));
    // The whole output is replaced: neither `let x =` nor the valid start of the group remains
    // beside the error.
    EXPECT_EQ(encode(output), encode(SpannedError(Span{9}, c.message).to_compile_error())) << c.message;
  }
}

TEST(Wire, PassesIdentifiersTheCompilerAccepts) {
  TokenStream output = tokenize("self _ Self crate super r#type héllo _x");
  Bytes bytes = encode(output);
  auto decoded = decode(bytes);
  ASSERT_TRUE(decoded);
  // A name rejected by mistake would turn the output into a compile error, and the texts would
  // differ.
  EXPECT_EQ(decoded->to_string(), output.to_string());
}

}  // namespace
}  // namespace vorn::macros::wire

namespace vorn::macros::wire {
namespace {

// The user token splits the generated tokens into a run before it and a run after it. The body has
// `/` followed by `*`, which must not come back as the start of a comment.
TEST(WireSourceRuns, GeneratedRunsTravelAsSourceAndComeBackAsTheSameTrees) {
  // Call-site tokens (generated) around a user token with its own span.
  TokenStream generated = quote("impl<'a> ::vorn::Row for #user { fn f(&self) -> a::b<c>{ x.y() / *z } }",
                                {{"user", TokenStream({TokenTree(Ident{"User", false, Span{7}})})}});
  std::vector<uint8_t> bytes = encode(generated);
  // The runs went as text.
  EXPECT_NE(std::find(bytes.begin(), bytes.end(), uint8_t{0x05}), bytes.end());
  auto back = decode(bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->to_string(), generated.to_string());
  // The user's identifier kept its span.
  bool found = false;
  // Looking at the top level is enough, since `#user` stands outside the braces in the template.
  for (const TokenTree& t : *back) found = found || (t.is_ident("User") && t.span() == Span{7});
  EXPECT_TRUE(found);
}

// Every tree with its span, at every depth: what the bridge rebuilds from the buffer.
std::string spanned(const TokenStream& tokens) {
  std::string out;
  for (const TokenTree& t : tokens) {
    if (const Group* g = t.group()) {
      out += fmt::format("G{}@{}/{}/{}({}) ", static_cast<int>(g->delimiter), g->span.id, g->span_open.id,
                         g->span_close.id, spanned(g->tokens()));
    } else {
      out += fmt::format("{}@{} ", TokenStream({t}).to_string(), t.span().id);
    }
  }
  return out;
}

TEST(WireSourceRuns, EveryTreeComesBackWithItsSpanWhereverRunsStartAndEnd) {
  // A user token, a group at a user span around generated tokens, an invisible group.
  Ident user{"U", false, Span{7}};
  TokenTree user_group = make_group(Delimiter::Parenthesis, tokenize("x y"), Span{8});
  TokenTree invisible = make_group(Delimiter::None, tokenize("p q"));
  // The user token stands first, last, alone, between runs and inside nested groups. In the fifth
  // template `a b` goes as text, `(c #u d)` as a group token with its parts, `[e]` as text because
  // a group is worth a run of its own, and `h i` and `(j)` as text on either side of the last user
  // token.
  const char* templates[] = {
      "#u",
      "(#u)",
      "a (b) #u",
      "(a) #u (b)",
      "a b (c #u d) [e] {f (g #u)} h i #u (j)",
      "#g a #g (b #g) #g",
      "a #n b (#n) #n",
      "((((a #u) b) c) d) e (f) #u",
      "(a) (b) [(c) #u] {} #u {d}",
  };
  for (const char* tmpl : templates) {
    TokenStream tokens = quote(tmpl, {{"u", user}, {"g", user_group}, {"n", invisible}});
    auto back = decode(encode(tokens));
    ASSERT_TRUE(back) << tmpl << ": " << back.error();
    EXPECT_EQ(spanned(*back), spanned(tokens)) << tmpl;
  }
}

TEST(WireSourceRuns, APlainStartOfAGroupThatIsNotPlainIsWrittenOnce) {
  // `(a b U)`: the group cannot travel as text, its first two trees can, once.
  TokenStream tokens = quote("(a b #u)", {{"u", Ident{"U", false, Span{7}}}});
  // The writer first tries the whole group as text and gives up at `U`, whose span is 7. It drops
  // that text, writes the 14-byte group header and walks the contents again, where `a b` becomes a
  // run of length 3. The two closing zeros end the group and the stream.
  const std::vector<uint8_t> expected = {
      0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // group ( at the call site
      0x05, 3,    0, 0, 0, 'a', ' ', 'b',              // source run `a b`
      0x02, 0x00, 7, 0, 0, 0, 1, 0, 0, 0, 'U',         // ident, span 7
      0x00, 0x00};
  EXPECT_EQ(encode(tokens), expected);
  // An invalid identifier met in such a start is still the one reported.
  TokenStream bad = quote("(a #x #u)", {{"x", Ident{"1x", false, Span::call_site()}}, {"u", Ident{"U", false, Span{7}}}});
  // The name is found during the text attempt that is then dropped. The writer keeps a pointer to
  // the identifier in the tree, not to the dropped bytes, so the finding survives and the second
  // walk does not replace it.
  EXPECT_EQ(encode(bad), encode(SpannedError(Span::call_site(), "`1x` is not a valid identifier").to_compile_error()));
}

TEST(WireSourceRuns, JointSlashesDoNotStartAComment) {
  // Written glued, as the joint spacing asks, the two marks would read as `//` and swallow the
  // `x`. The writer puts a space between them, giving `/ / x`.
  TokenStream slashes({TokenTree(Punct{'/', Spacing::Joint, Span::call_site()}),
                       TokenTree(Punct{'/', Spacing::Alone, Span::call_site()}), TokenTree(make_ident("x"))});
  auto back = decode(encode(slashes));
  ASSERT_TRUE(back) << back.error();
  // Three trees show that nothing was lost to a comment; the spacing of the first slash is not
  // compared.
  ASSERT_EQ(back->size(), 3u);
  EXPECT_TRUE((*back)[1].is_punct('/'));
}

}  // namespace
}  // namespace vorn::macros::wire
