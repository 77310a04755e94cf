#pragma once
// Test helpers for the derives: items from source text, a readable multi-line rendering of
// generated tokens, error descriptions that name the source they underline, and golden files of
// cases (input beside expected output) that VORN_BLESS=1 rewrites.

#include <string>
#include <string_view>

#include "derives/derives.h"

namespace vorn::macros::derives::testing {

using Expander = DeriveResult (*)(const syntax::DeriveInput&);

// The item parsed from `source`; a parse failure throws std::invalid_argument.
syntax::DeriveInput parse_item(const TokenStream& tokens);

// Generated tokens laid out one statement or item a line, braces opening blocks.
std::string pretty(const TokenStream& tokens);

// `error: message` and the source text from the error's start to its end span.
std::string describe_error(const SpannedError& error, const TokenStream& source);

// The expansion of `source` by `expander`: the pretty output, or the described error.
std::string expand(Expander expander, std::string_view source);

// Checks every case of the golden file `path` (relative to the library directory):
//
//   === name
//   <item source>
//   ---
//   <expected expansion>
//
// and reports each mismatch as a test failure; with VORN_BLESS=1 the file is rewritten.
void check_golden(Expander expander, const std::string& path);

}  // namespace vorn::macros::derives::testing
