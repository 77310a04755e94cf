/*
 * Guards two limits of outgoing messages: a length must fit a signed 32-bit integer, and text must
 * contain no NUL.
 */
#include "vorn/postgres/io/buf_mut.h"

#include <limits>

#include <fmt/format.h>

namespace vorn::postgres {

Result<std::int32_t> frame_length_checked(std::size_t length) {
  // Compared as size_t before the cast; 2147483647 passes and 2147483648 is refused instead of
  // turning negative.
  if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return unexpected(Error::protocol(
        fmt::format("message size out of range for protocol: {} (vorn_postgres::io::buf_mut:30)", length)));
  return static_cast<std::int32_t>(length);
}

Result<void> check_no_nul(std::string_view text, std::string_view what) {
  auto at = text.find('\0');
  if (at == std::string_view::npos) return {};
  return unexpected(Error(Error::InvalidArgument{fmt::format(
      "{} contains a NUL byte at offset {}, which a PostgreSQL protocol string cannot carry", what, at)}));
}

}  // namespace vorn::postgres
