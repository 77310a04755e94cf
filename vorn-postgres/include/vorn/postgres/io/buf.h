#pragma once
// Reading the fixed-width fields of a received body: each read first checks that enough bytes
// remain and otherwise fails with Error::Protocol, so a short body never reads out of bounds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorn/core/bytes.h"
#include "vorn/core/error.h"

namespace vorn::postgres {

// Error::Protocol "{what}: expected at least {n} bytes, got {remaining} ({location})" unless
// `buf` holds n more bytes. `location` is the fixed module-path suffix of the caller.
Result<void> need_bytes(const Bytes& buf, std::size_t n, std::string_view what, std::string_view location);

}  // namespace vorn::postgres
