#pragma once
// Writing PostgreSQL frames into a caller-owned byte vector: the length-prefixed body with its
// back-patched length, and statement and portal names.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/error.h"
#include "vorn/postgres/message/id.h"

namespace vorn::postgres {

// The framed length (its own four bytes plus the body) as int32, or Error::Protocol
// "message size out of range for protocol: {}" when it exceeds 2147483647.
Result<std::int32_t> frame_length_checked(std::size_t length);

// Appends an int32 length placeholder, runs `writer(buf)` (returning Result<void>) and fills
// the length in: four length bytes plus everything the writer appended. When the writer or the
// length check fails, the vector is truncated to its length before the call and the error is
// returned unchanged.
template <class Writer>
Result<void> put_length_prefixed(std::vector<std::uint8_t>& buf, Writer&& writer) {
  const std::size_t start = buf.size();
  buf.insert(buf.end(), 4, 0);
  Result<void> written = std::forward<Writer>(writer)(buf);
  if (!written) {
    buf.resize(start);
    return written;
  }
  Result<std::int32_t> length = frame_length_checked(buf.size() - start);
  if (!length) {
    buf.resize(start);
    return unexpected(std::move(length).error());
  }
  auto n = static_cast<std::uint32_t>(*length);
  buf[start] = static_cast<std::uint8_t>(n >> 24);
  buf[start + 1] = static_cast<std::uint8_t>(n >> 16);
  buf[start + 2] = static_cast<std::uint8_t>(n >> 8);
  buf[start + 3] = static_cast<std::uint8_t>(n);
  return {};
}

inline void put_statement_name(std::vector<std::uint8_t>& buf, StatementId id) { id.put_name_with_nul(buf); }
inline void put_portal_name(std::vector<std::uint8_t>& buf, PortalId id) { id.put_name_with_nul(buf); }

// Error::InvalidArgument when `text`, bound for a NUL-terminated string field, holds a NUL
// byte: the server would end the field there and read the rest as further fields. `what`
// names the field in the text ("SQL text", "password", ...).
Result<void> check_no_nul(std::string_view text, std::string_view what);

}  // namespace vorn::postgres
