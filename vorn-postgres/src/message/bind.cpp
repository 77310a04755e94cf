#include "vorn/postgres/message/bind.h"

#include <limits>

namespace vorn::postgres {
namespace {

constexpr std::size_t kMaxCount = std::numeric_limits<std::uint16_t>::max();

void put_formats(VecBuf& out, std::span<const PgValueFormat> formats) {
  out.put_u16(static_cast<std::uint16_t>(formats.size()));
  for (PgValueFormat f : formats) out.put_i16(static_cast<std::int16_t>(f));
}

}  // namespace

std::size_t Bind::body_size_hint() const {
  // names + (2 + 2 per format) + 2 + params + (2 + 2 per format)
  std::size_t n = saturating_add(portal.name_len(), statement.name_len());
  n = saturating_add(n, saturating_add(2, saturating_mul(param_formats.size(), 2)));
  n = saturating_add(n, saturating_add(2, params.size()));
  return saturating_add(n, saturating_add(2, saturating_mul(result_formats.size(), 2)));
}

Result<void> Bind::encode_body(std::vector<std::uint8_t>& buf) const {
  put_portal_name(buf, portal);
  put_statement_name(buf, statement);
  VecBuf out(buf);
  if (param_formats.size() > kMaxCount)
    return unexpected(Error::protocol(fmt::format(
        "too many parameter format codes ({}) (vorn_postgres::message::bind:79)", param_formats.size())));
  put_formats(out, param_formats);
  out.put_u16(param_count);
  out.put_slice(params);
  if (result_formats.size() > kMaxCount)
    return unexpected(Error::protocol(fmt::format(
        "too many result format codes ({}) (vorn_postgres::message::bind:93)", result_formats.size())));
  put_formats(out, result_formats);
  return {};
}

}  // namespace vorn::postgres
