#include "vorn/postgres/message/sasl.h"

#include <limits>

namespace vorn::postgres {

std::size_t SaslInitialResponse::body_size_hint() const {
  // mechanism + NUL, int32 length, response
  return saturating_add(saturating_add(mechanism().size(), 5), response.size());
}

Result<void> SaslInitialResponse::encode_body(std::vector<std::uint8_t>& buf) const {
  put_str_nul(buf, mechanism());
  if (response.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return unexpected(Error::protocol(fmt::format(
        "SASL Initial Response length too long for protcol: {} (vorn_postgres::message::sasl:43)", response.size())));
  VecBuf(buf).put_i32(static_cast<std::int32_t>(response.size()));
  buf.insert(buf.end(), response.begin(), response.end());
  return {};
}

}  // namespace vorn::postgres
