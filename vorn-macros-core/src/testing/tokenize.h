#pragma once
// A small Rust tokenizer for tests: turns source text into the token trees the compiler would hand
// over. Span ids are numbered from 2 in source order; a group takes one id for itself and one for
// its opening delimiter where it opens, and one for its closing delimiter where it closes.
// Lifetimes become `'` (joint) plus an identifier, literals keep their source text, `r#x` is a raw
// identifier, and `⟦ ... ⟧` writes an invisible group. Doc comments become `#[doc = "..."]`.
// Malformed input throws std::invalid_argument. Test-only; not thread-safe across calls' results.

#include <string_view>

#include "vorn/macros/token.h"

namespace vorn::macros::testing {

TokenStream tokenize(std::string_view source);

}  // namespace vorn::macros::testing
