#pragma once
// DataType, the SQLite driver's type of a column or value (the five storage classes plus the
// finer types learnt from a declared type), and SqliteTypeInfo, the Sqlite database's type
// description wrapping one; both are plain values and written to JSON as the variant name.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "vorn/core/json_form.h"
#include "vorn/core/result.h"
#include "vorn/core/std_error.h"
#include "vorn/core/text.h"

namespace vorn::sqlite {

// The ordinal feeds hashing; the JSON and debug forms use the variant name.
enum class DataType : std::uint8_t {
  Null,      // storage class NULL; in a column description also: type not determined
  Integer,   // storage class INTEGER (64-bit)
  Float,     // storage class REAL
  Text,      // storage class TEXT
  Blob,      // storage class BLOB
  Numeric,   // numeric affinity; not produced by the declared-type parser
  Bool,      // declared boolean
  Int4,      // declared 32-bit integer
  Date,      // declared date
  Time,      // declared time of day
  Datetime,  // declared date-time or timestamp
};

// The variant names in ordinal order.
inline constexpr std::array<std::string_view, 11> kDataTypeNames = {
    "Null", "Integer", "Float", "Text", "Blob", "Numeric", "Bool", "Int4", "Date", "Time", "Datetime",
};

// The variant name ("Int4"): the debug and JSON form.
constexpr std::string_view variant_name(DataType t) { return kDataTypeNames[static_cast<std::size_t>(t)]; }

// The type of an SQLite fundamental type code (SQLITE_INTEGER .. SQLITE_NULL). Any other code
// cannot come from the library and throws InternalBug "unknown data type code {}".
DataType data_type_from_code(std::int32_t code);

// The type of a declared column type ("VARCHAR(255)" gives Text), matched case-insensitively for
// ASCII letters; "unknown type: `{}`" with the lower-cased text when nothing matches.
Expected<DataType, BoxDynError> data_type_from_str(std::string_view declared);

class SqliteTypeInfo {
 public:
  constexpr explicit SqliteTypeInfo(DataType type) : type_(type) {}

  constexpr DataType data_type() const { return type_; }
  // The SQL type name; Int4 shares "INTEGER" with Integer.
  std::string_view name() const;
  bool is_null() const { return type_ == DataType::Null; }

  friend constexpr bool operator==(SqliteTypeInfo, SqliteTypeInfo) = default;

 private:
  DataType type_;
};

}  // namespace vorn::sqlite

namespace vorn {

// A bare string naming the variant; read also from {"Name": null}.
template <>
struct JsonForm<sqlite::DataType> {
  static json::OrderedValue to_json(sqlite::DataType t);
  static json::JsonResult<sqlite::DataType> from_json(const json::Value& v);
};

// Exactly the form of its DataType, with no level of nesting.
template <>
struct JsonForm<sqlite::SqliteTypeInfo> {
  static json::OrderedValue to_json(const sqlite::SqliteTypeInfo& t);
  static json::JsonResult<sqlite::SqliteTypeInfo> from_json(const json::Value& v);
};

}  // namespace vorn

// "{}" writes the variant name, as a derived Debug form would; no padding applies.
template <>
struct fmt::formatter<vorn::sqlite::DataType> {
  constexpr auto parse(fmt::format_parse_context& ctx) {
    if (ctx.begin() != ctx.end() && *ctx.begin() != '}') throw fmt::format_error("invalid format spec");
    return ctx.begin();
  }
  template <class Ctx>
  auto format(vorn::sqlite::DataType t, Ctx& ctx) const {
    std::string_view name = vorn::sqlite::variant_name(t);
    return std::copy(name.begin(), name.end(), ctx.out());
  }
};

// Display: the SQL type name, padded by the format spec ("{:>8}").
template <>
struct fmt::formatter<vorn::sqlite::SqliteTypeInfo> : vorn::PaddedTextFormatter {
  template <class Ctx>
  auto format(const vorn::sqlite::SqliteTypeInfo& t, Ctx& ctx) const {
    return format_text(t.name(), ctx);
  }
};
