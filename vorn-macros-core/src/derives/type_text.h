#pragma once
// A Rust type written inside a string literal (`try_from = "i64"`): the text is split into tokens
// that all carry the literal's span and then parsed as one type.

#include <string_view>

#include "vorn/macros/error.h"
#include "vorn/macros/syntax/ast.h"

namespace vorn::macros::derives {

// The type `text` spells; errors (of the tokenizer or of the type parser) are placed at `span`.
ParseResult<syntax::Type> parse_type_text(std::string_view text, Span span);

}  // namespace vorn::macros::derives
