#pragma once
// The startup packet that opens a session; it has no type byte. Layout: int32 length (counting
// itself), int32 196608 (protocol 3.0), then name/value string fields ("user", "database", the
// runtime parameters in order) and a final NUL.

#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "vorn/core/buf.h"
#include "vorn/core/error.h"

namespace vorn::postgres {

struct Startup {
  std::optional<std::string_view> username;
  std::optional<std::string_view> database;
  std::span<const std::pair<std::string_view, std::string_view>> params;

  // Rejects any name or value that holds a NUL byte before anything is written.
  Result<void> encode_with(std::vector<std::uint8_t>& buf, NoContext = {}) const;
};

}  // namespace vorn::postgres
