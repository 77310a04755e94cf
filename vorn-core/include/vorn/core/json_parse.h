#pragma once
// Parsing JSON text into a tree, rejecting an object that names a member twice (the tree would
// silently keep the last one). Errors read "duplicate field `x`" or the parser's message.

#include <string_view>

#include "vorn/core/json_reader.h"

namespace vorn::json {

JsonResult<Value> parse(std::string_view text);

}  // namespace vorn::json
