#pragma once
// Helpers for the syntax tests: tokens as text, and the span of a token found by its text.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/tokenize.h"
#include "vorn/macros/syntax/parse_syntax.h"

namespace vorn::macros::syntax::testing {

using vorn::macros::testing::tokenize;

// Tokens as text, one space between any two tokens: spacing (joint or alone) is not compared.
inline std::string text(const TokenStream& tokens) {
  static constexpr std::string_view kOpen[] = {"(", "{", "[", "\u27E6"};
  static constexpr std::string_view kClose[] = {")", "}", "]", "\u27E7"};
  std::string out;
  for (const TokenTree& t : tokens) {
    if (!out.empty()) out += ' ';
    if (const Group* g = t.group()) {
      auto d = static_cast<size_t>(g->delimiter);
      out += std::string(kOpen[d]) + text(g->tokens()) + std::string(kClose[d]);
    } else if (const Ident* i = t.ident()) {
      out += (i->raw ? "r#" : "") + i->name;
    } else if (const Punct* p = t.punct()) {
      out += p->ch;
    } else {
      out += t.literal()->text;
    }
  }
  return out;
}
inline std::string text(std::string_view source) { return text(tokenize(source)); }

// The span of the `occurrence`-th token spelled `what`, depth first; `(`, `[` and `{` find a
// group (its whole span), `)`, `]` and `}` its closing delimiter.
inline std::optional<Span> find_span(const TokenStream& tokens, std::string_view what, int& occurrence) {
  for (const TokenTree& t : tokens) {
    if (const Group* g = t.group()) {
      static constexpr std::string_view kOpen[] = {"(", "{", "[", ""};
      if (what == kOpen[static_cast<int>(g->delimiter)] && occurrence-- == 0) return g->span;
      if (auto inner = find_span(g->tokens(), what, occurrence)) return inner;
      static constexpr std::string_view kClose[] = {")", "}", "]", ""};
      if (what == kClose[static_cast<int>(g->delimiter)] && occurrence-- == 0) return g->span_close;
      continue;
    }
    std::string spelled;
    if (const Ident* i = t.ident())
      spelled = (i->raw ? "r#" : "") + i->name;
    else if (const Punct* p = t.punct())
      spelled = std::string(1, p->ch);
    else
      spelled = t.literal()->text;
    if (spelled == what && occurrence-- == 0) return t.span();
  }
  return std::nullopt;
}

inline Span span_of(const TokenStream& tokens, std::string_view what, int occurrence = 0) {
  auto span = find_span(tokens, what, occurrence);
  return span.value_or(Span{0xFFFFFFFF});
}

struct ErrorCase {
  const char* source;
  const char* message;
  const char* at;  // the offending token's text (as span_of takes it); null for the call site
  int occurrence = 0;
};

// Each source, parsed whole with `parser`, fails with the message at the token named.
template <class Parser>
void expect_errors(const std::vector<ErrorCase>& cases, Parser parser) {
  for (const ErrorCase& c : cases) {
    TokenStream tokens = tokenize(c.source);
    auto result = parse_all(tokens, parser);
    ASSERT_FALSE(result) << c.source;
    EXPECT_EQ(result.error().message(), c.message) << c.source;
    Span want = c.at == nullptr ? Span::call_site() : span_of(tokens, c.at, c.occurrence);
    EXPECT_EQ(result.error().span().id, want.id) << c.source;
  }
}

}  // namespace vorn::macros::syntax::testing
