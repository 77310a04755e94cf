/*
 * Writes one SQLite result column as a JSON object and reads it back. Reading goes through the
 * generic struct reader, which calls back with a field index and a value; the values collect in
 * optionals, and the column is built once all three are present. The JSON form of the whole
 * Describe record for this database is instantiated here as well.
 */
#include "vorn/sqlite/column.h"

#include <optional>

#include "vorn/core/database.h"
#include "vorn/core/describe_json.h"
#include "vorn/core/json_reader.h"

namespace vorn {

namespace {
// The order fixes the indices that from_json switches on, and so must change together with that
// switch.
constexpr std::string_view kColumnFields[] = {"name", "ordinal", "type_info"};
}  // namespace

json::OrderedValue JsonForm<sqlite::SqliteColumn>::to_json(const sqlite::SqliteColumn& c) {
  json::OrderedValue out = json::OrderedValue::object();
  out["name"] = c.name_ustr();
  out["ordinal"] = c.ordinal();
  out["type_info"] = JsonForm<sqlite::SqliteTypeInfo>::to_json(c.type_info());
  return out;
}

json::JsonResult<sqlite::SqliteColumn> JsonForm<sqlite::SqliteColumn>::from_json(const json::Value& v) {
  std::optional<UStr> name;
  std::optional<std::size_t> ordinal;
  std::optional<sqlite::SqliteTypeInfo> type_info;
  auto read_field = [&](std::size_t i, const json::Value& value) -> json::JsonResult<void> {
    switch (i) {
      case 0: name = VORN_TRY(json::read_ustr(value)); break;
      case 1: ordinal = VORN_TRY(json::read_usize(value)); break;
      default: type_info = VORN_TRY(JsonForm<sqlite::SqliteTypeInfo>::from_json(value)); break;
    }
    return {};
  };
  VORN_TRY(json::read_struct(v, "struct SqliteColumn", kColumnFields, read_field));
  // A key that was left out leaves its optional empty. The checks run in this order, so {} is
  // reported as a missing name.
  if (!name) return unexpected(json::missing_field("name"));
  if (!ordinal) return unexpected(json::missing_field("ordinal"));
  if (!type_info) return unexpected(json::missing_field("type_info"));
  return sqlite::SqliteColumn(std::move(*name), *ordinal, *type_info);
}

// The JSON form of Sqlite's Describe, instantiated once here for every user of describe.h.
template json::OrderedValue Describe<Sqlite>::to_json() const;
template json::JsonResult<Describe<Sqlite>> Describe<Sqlite>::from_json(const json::Value& v);

}  // namespace vorn
