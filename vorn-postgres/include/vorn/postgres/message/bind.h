#pragma once
// Bind ('B'): binds arguments to a prepared statement in a portal. Body: portal name,
// statement name, uint16 count + int16 per parameter format code, uint16 parameter count, the
// encoded argument values as they are (each int32 length, -1 for NULL, then the bytes),
// uint16 count + int16 per result format code.

#include <cstdint>
#include <span>

#include "vorn/postgres/message/message.h"
#include "vorn/postgres/value.h"

namespace vorn::postgres {

struct Bind {
  static constexpr FrontendMessageFormat FORMAT = FrontendMessageFormat::Bind;
  PortalId portal;
  StatementId statement;
  std::span<const PgValueFormat> param_formats;
  // Written as given; not checked against `params`.
  std::uint16_t param_count = 0;
  // The argument buffer's bytes, copied unchanged.
  std::span<const std::uint8_t> params;
  std::span<const PgValueFormat> result_formats;

  std::size_t body_size_hint() const;
  // More than 65535 parameter or result format codes fail; the frame is then removed again.
  Result<void> encode_body(std::vector<std::uint8_t>& buf) const;
};

}  // namespace vorn::postgres
