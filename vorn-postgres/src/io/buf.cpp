/*
 * Checks that a buffer still holds `n` bytes without consuming any, so that callers can test
 * before they read.
 */
#include "vorn/postgres/io/buf.h"

#include <fmt/format.h>

namespace vorn::postgres {

Result<void> need_bytes(const Bytes& buf, std::size_t n, std::string_view what, std::string_view location) {
  if (buf.remaining() >= n) return {};
  return unexpected(
      Error::protocol(fmt::format("{}: expected at least {} bytes, got {} ({})", what, n, buf.remaining(), location)));
}

}  // namespace vorn::postgres
