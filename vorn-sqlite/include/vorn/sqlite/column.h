#pragma once
// SqliteColumn: one result column of a SQLite statement (name, 0-based position, type), with its
// JSON form in cached query data. A plain value.

#include <cstddef>
#include <string_view>
#include <utility>

#include "vorn/core/json_form.h"
#include "vorn/core/ustr.h"
#include "vorn/sqlite/type_info.h"

namespace vorn::sqlite {

class SqliteColumn {
 public:
  SqliteColumn(UStr name, std::size_t ordinal, SqliteTypeInfo type_info)
      : name_(std::move(name)), ordinal_(ordinal), type_info_(type_info) {}

  // The name as the library reports it.
  std::string_view name() const { return name_; }
  const UStr& name_ustr() const { return name_; }
  std::size_t ordinal() const { return ordinal_; }
  const SqliteTypeInfo& type_info() const { return type_info_; }

  friend bool operator==(const SqliteColumn&, const SqliteColumn&) = default;

 private:
  UStr name_;
  std::size_t ordinal_;
  SqliteTypeInfo type_info_;
};

}  // namespace vorn::sqlite

namespace vorn {

// {"name":"id","ordinal":0,"type_info":"Integer"}; read also from ["id",0,"Integer"].
template <>
struct JsonForm<sqlite::SqliteColumn> {
  static json::OrderedValue to_json(const sqlite::SqliteColumn& c);
  static json::JsonResult<sqlite::SqliteColumn> from_json(const json::Value& v);
};

}  // namespace vorn
