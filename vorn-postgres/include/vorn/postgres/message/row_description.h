#pragma once
// RowDescription ('T'): the result columns of a statement. Body: uint16 count, then per field
// its name as a string field followed by 18 bytes: table OID 4, attribute number 2, type OID 4,
// type size 2, type modifier 4, format code 2.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorn/postgres/message/message.h"
#include "vorn/postgres/type_info.h"

namespace vorn::postgres {

struct Field {
  std::string name;
  // Absent when the server sent 0 (the column is not a table column).
  std::optional<Oid> table_oid;
  std::optional<std::int16_t> attribute_number;
  Oid type_oid;
  std::int16_t type_size;
  std::int32_t type_modifier;
  // 0 text, 1 binary
  std::int16_t format;
};

struct RowDescription {
  static constexpr BackendMessageFormat FORMAT = BackendMessageFormat::RowDescription;
  std::vector<Field> fields;

  static Result<RowDescription> decode_body(Bytes body);
};

}  // namespace vorn::postgres
