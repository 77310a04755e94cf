#pragma once
// Parsing JSON text into a tree. Every JSON text the core reads goes through here, so every
// failure is an orderly JsonError: syntax errors and numbers out of range carry the parser's
// message, an object that names a member twice gives "duplicate field `x`" (the tree would
// silently keep the last one), and nesting deeper than kMaxJsonDepth is refused while parsing,
// before any part of such a tree exists (copying, comparing and writing trees recurse).

#include <cstddef>
#include <string_view>

#include "vorn/core/json_reader.h"

namespace vorn::json {

// Arrays and objects nested inside one another, counting the outermost.
inline constexpr std::size_t kMaxJsonDepth = 128;

enum class DuplicateKeys {
  Reject,    // "duplicate field `x`"
  KeepLast,  // a later member replaces an earlier one of the same name
};

JsonResult<Value> parse(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::Reject);

}  // namespace vorn::json
