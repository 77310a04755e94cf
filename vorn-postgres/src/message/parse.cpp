#include "vorn/postgres/message/parse.h"

#include <limits>

namespace vorn::postgres {

std::size_t Parse::body_size_hint() const {
  // name + query + NUL + count 2 + 4 per OID
  std::size_t n = saturating_add(statement.name_len(), saturating_add(query.size(), 1));
  n = saturating_add(n, 2);
  return saturating_add(n, saturating_mul(param_types.size(), 4));
}

Result<void> Parse::encode_body(std::vector<std::uint8_t>& buf) const {
  put_statement_name(buf, statement);
  put_str_nul(buf, query);
  if (param_types.size() > std::numeric_limits<std::uint16_t>::max())
    return unexpected(Error::protocol(fmt::format(
        "param_types.len() too large for binary protocol: {} (vorn_postgres::message::parse:49)", param_types.size())));
  VecBuf out(buf);
  out.put_u16(static_cast<std::uint16_t>(param_types.size()));
  for (Oid oid : param_types) out.put_u32(oid.value);
  return {};
}

}  // namespace vorn::postgres
