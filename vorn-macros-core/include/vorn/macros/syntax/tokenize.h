#pragma once
// Rust source text to token trees, as the compiler's `TokenStream::from_str` gives them:
// lifetimes as `'` (joint) plus an identifier, literals as their source text, `r#x` as a raw
// identifier, doc comments as `#[doc = "..."]`.

#include <string>
#include <string_view>

#include "vorn/core/result.h"
#include "vorn/macros/token.h"

namespace vorn::macros::syntax {

struct TokenizeOptions {
  Span span;                       // the span of every token, unless numbered
  bool numbered = false;           // number spans from 2 in source order (tests)
  bool invisible_markers = false;  // `⟦ ... ⟧` writes an invisible group (tests)
  // Deeper groups fail with "delimiters nested too deeply": text from a user's string would
  // otherwise build trees deep enough to exhaust the stack of the code that walks them.
  size_t max_depth = 256;
};

// The tokens, or a description of the first lexical error.
Expected<TokenStream, std::string> tokenize(std::string_view source, const TokenizeOptions& options);
// Every token at `span`.
Expected<TokenStream, std::string> tokenize(std::string_view source, Span span = Span::call_site());

}  // namespace vorn::macros::syntax
