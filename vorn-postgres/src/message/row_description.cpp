#include "vorn/postgres/message/row_description.h"

#include <algorithm>

#include "vorn/core/text.h"

namespace vorn::postgres {
namespace {

// table OID 4 + attribute number 2 + type OID 4 + type size 2 + type modifier 4 + format 2
constexpr std::size_t kFieldTail = 18;

}  // namespace

Result<RowDescription> RowDescription::decode_body(Bytes body) {
  if (body.size() < 2)
    return unexpected(Error::protocol(
        fmt::format("expected at least 2 bytes, got {} (vorn_postgres::message::row_description:49)", body.size())));
  std::uint16_t count = body.get_u16();
  RowDescription out;
  // A field takes at least 19 bytes; a short body cannot make the reservation large.
  out.fields.reserve(std::min<std::size_t>(count, body.remaining() / (kFieldTail + 1)));
  for (std::uint16_t i = 0; i < count; ++i) {
    std::string name = VORN_TRY(get_str_nul(body));
    if (body.remaining() < kFieldTail)
      return unexpected(Error::protocol(
          fmt::format("expected at least 18 bytes after field name {}, got {} (vorn_postgres::message::row_description:62)",
                      debug_str(name), body.remaining())));
    Field field;
    field.name = std::move(name);
    std::uint32_t table_oid = body.get_u32();
    if (table_oid != 0) field.table_oid = Oid(table_oid);
    std::int16_t attribute_number = body.get_i16();
    if (attribute_number != 0) field.attribute_number = attribute_number;
    field.type_oid = Oid(body.get_u32());
    field.type_size = body.get_i16();
    field.type_modifier = body.get_i32();
    field.format = body.get_i16();
    out.fields.push_back(std::move(field));
  }
  return out;
}

}  // namespace vorn::postgres
