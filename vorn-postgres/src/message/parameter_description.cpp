#include "vorn/postgres/message/parameter_description.h"

#include "vorn/postgres/io/buf.h"

namespace vorn::postgres {

Result<ParameterDescription> ParameterDescription::decode_body(Bytes body) {
  VORN_TRY(need_bytes(body, 2, "ParameterDescription", "vorn_postgres::message::parameter_description:30"));
  std::uint16_t count = body.get_u16();
  // 4 bytes per OID: the announced count must fit the body.
  VORN_TRY(need_bytes(body, std::size_t{count} * 4, "ParameterDescription OIDs",
                      "vorn_postgres::message::parameter_description:34"));
  ParameterDescription out;
  out.types.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) out.types.push_back(Oid(body.get_u32()));
  return out;
}

}  // namespace vorn::postgres
