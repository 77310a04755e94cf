#pragma once
// Rust source text to token trees, as the compiler's `TokenStream::from_str` gives them:
// lifetimes as `'` (joint) plus an identifier, literals as their source text, `r#x` as a raw
// identifier, doc comments as `#[doc = "..."]`.

#include <string>
#include <string_view>

#include "vorn/core/result.h"
#include "vorn/macros/token.h"

namespace vorn::macros::syntax {

// Every token at `span`, or a description of the first lexical error. Groups nested deeper than
// 256 fail with "delimiters nested too deeply".
Expected<TokenStream, std::string> tokenize(std::string_view source, Span span = Span::call_site());

}  // namespace vorn::macros::syntax
