/*
 * Checks the test tokenizer by flattening its trees into one line of text and comparing that with
 * a literal. The dump shows kind, spelling, joint spacing and span ids, so one string comparison
 * covers structure and numbering together. A second test feeds in broken source and expects an
 * exception.
 */
#include "testing/tokenize.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vorn::macros::testing {
namespace {

// Each token as `kind:text@span`, groups with their three spans.
std::string dump(const TokenStream& ts) {
  std::string out;
  for (const TokenTree& t : ts) {
    if (!out.empty()) out += ' ';
    if (const Group* g = t.group()) {
      // The delimiter appears as its enum number: 0 is `(`, 1 is `{`, 2 is `[` and 3 the invisible
      // group. The ids after `@` are whole group, opener and closer.
      out += "G" + std::to_string(static_cast<int>(g->delimiter)) + "@" + std::to_string(g->span.id) + "/" +
             std::to_string(g->span_open.id) + "/" + std::to_string(g->span_close.id) + "[" + dump(g->tokens()) +
             "]";
    } else if (const Ident* i = t.ident()) {
      out += (i->raw ? "R:" : "I:") + i->name + "@" + std::to_string(i->span.id);
    } else if (const Punct* p = t.punct()) {
      out += std::string("P:") + p->ch + (p->spacing == Spacing::Joint ? "j" : "") + "@" + std::to_string(p->span.id);
    } else {
      out += "L:" + t.literal()->text + "@" + std::to_string(t.span().id);
    }
  }
  return out;
}

TEST(Tokenize, ProducesTreesWithSpansInSourceOrder) {
  struct Case {
    const char* source;
    const char* expected;
  };
  // In `f(a, 1)` the group takes 3 and 4 where it opens, its contents take 5 to 7, and the closer
  // takes 8. A doc comment uses a single id for all its tokens, so the `fn` after it gets 3.
  const Case cases[] = {
      {"f(a, 1)", "I:f@2 G0@3/4/8[I:a@5 P:,@6 L:1@7]"},
      {"x >>= 'a", "I:x@2 P:>j@3 P:>j@4 P:=@5 P:'j@6 I:a@7"},
      {"r#type 'c' b'\\n' \"s\\\"\" r#\"q\"# br\"b\" 1.5e3f64 0x1Fu8 1..2",
       "R:type@2 L:'c'@3 L:b'\\n'@4 L:\"s\\\"\"@5 L:r#\"q\"#@6 L:br\"b\"@7 L:1.5e3f64@8 L:0x1Fu8@9 L:1@10 "
       "P:.j@11 P:.@12 L:2@13"},
      {"\u27E6a + b\u27E7 as _", "G3@2/3/7[I:a@4 P:+@5 I:b@6] I:as@8 I:_@9"},
      {"x.0.1 // c\n/* n /* e */ */ {[]}", "I:x@2 P:.@3 L:0.1@4 G1@5/6/10[G2@7/8/9[]]"},
      {"/// doc \"q\"\nfn", "P:#@2 G2@2/2/2[I:doc@2 P:=@2 L:\" doc \\\"q\\\"\"@2] I:fn@3"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(tokenize(c.source)), c.expected) << c.source;
}

TEST(Tokenize, RejectsMalformedSource) {
  // Covers an unclosed group, a closer without an opener, a mismatched pair, an unterminated
  // string and block comment, and an unclosed invisible group.
  for (const char* source : {"(a", "a)", "(]", "\"open", "/* open", "\u27E6a"})
    EXPECT_THROW(tokenize(source), std::invalid_argument) << source;
}

}  // namespace
}  // namespace vorn::macros::testing
