#pragma once
// PgColumn: one result column of a PostgreSQL statement (position, name, type, and the source
// table and attribute when the server named them), with its JSON form. Immutable; copies share
// the name text and any custom type record.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorn/core/json_form.h"
#include "vorn/core/ustr.h"
#include "vorn/postgres/type_info.h"

namespace vorn::postgres {

class PgColumn {
 public:
  PgColumn(std::size_t ordinal, UStr name, PgTypeInfo type_info, std::optional<Oid> table_oid = std::nullopt,
           std::optional<std::int16_t> attribute_number = std::nullopt)
      : ordinal_(ordinal),
        name_(std::move(name)),
        type_info_(std::move(type_info)),
        table_oid_(table_oid),
        attribute_number_(attribute_number) {}

  std::size_t ordinal() const { return ordinal_; }
  std::string_view name() const { return name_.view(); }
  const UStr& name_ustr() const { return name_; }
  const PgTypeInfo& type_info() const { return type_info_; }
  std::optional<Oid> table_oid() const { return table_oid_; }
  std::optional<std::int16_t> attribute_number() const { return attribute_number_; }

  friend bool operator==(const PgColumn&, const PgColumn&) = default;

 private:
  std::size_t ordinal_;
  UStr name_;
  PgTypeInfo type_info_;
  std::optional<Oid> table_oid_;
  std::optional<std::int16_t> attribute_number_;
};

}  // namespace vorn::postgres

namespace vorn {

// {"ordinal":0,"name":"id","type_info":"Int4"}; the table and attribute are not written and read
// back as none.
template <>
struct JsonForm<postgres::PgColumn> {
  static json::OrderedValue to_json(const postgres::PgColumn& c);
  static json::JsonResult<postgres::PgColumn> from_json(const json::Value& v);
};

}  // namespace vorn
