/*
 * Collects messages, each with a start and an end span, and renders them as `compile_error`
 * invocations. Both constructors store one message and `combine` only appends, so errors come out
 * in the order they were found.
 */
#include "vorn/macros/error.h"

namespace vorn::macros {

SpannedError::SpannedError(Span span, std::string message)
    : messages_{{std::move(message), span, span}} {}

SpannedError::SpannedError(Span start, Span end, std::string message)
    : messages_{{std::move(message), start, end}} {}

SpannedError SpannedError::spanned(const TokenStream& tokens, std::string message) {
  // With no token to point at, the call site stands in, and the indexing below stays in range.
  if (tokens.empty()) return SpannedError(Span::call_site(), std::move(message));
  return SpannedError(tokens[0].span(), tokens[tokens.size() - 1].span(), std::move(message));
}

SpannedError SpannedError::spanned(const TokenTree& token, std::string message) {
  return SpannedError(token.span(), std::move(message));
}

void SpannedError::combine(SpannedError other) {
  for (Message& m : other.messages_) messages_.push_back(std::move(m));
}

TokenStream SpannedError::to_compile_error() const {
  TokenStream out;
  // The path and `!` carry the start span, the group and its literal the end span, so the compiler
  // underlines everything from the first offending token to the last.
  for (const Message& m : messages_) {
    // `::core::compile_error!{"message"}`
    out.append(make_puncts("::", m.start));
    out.push(make_ident("core", m.start));
    out.append(make_puncts("::", m.start));
    out.push(make_ident("compile_error", m.start));
    out.push(Punct{'!', Spacing::Alone, m.start});
    TokenStream body;
    body.push(make_string_literal(m.text, m.end));
    out.push(make_group(Delimiter::Brace, std::move(body), m.end));
  }
  return out;
}

}  // namespace vorn::macros
