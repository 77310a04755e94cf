#include "vorn/sqlite/type_info.h"

#include <string>

#include "vorn/core/bug.h"
#include "vorn/core/json_reader.h"
#include "vorn/core/text.h"

namespace vorn::sqlite {

namespace {

// SQLite's fundamental type codes.
constexpr std::int32_t kSqliteInteger = 1;
constexpr std::int32_t kSqliteFloat = 2;
constexpr std::int32_t kSqliteText = 3;
constexpr std::int32_t kSqliteBlob = 4;
constexpr std::int32_t kSqliteNull = 5;

struct Rule {
  std::string_view text;
  DataType type;
};

// Whole-text matches, tried first and in this order.
constexpr Rule kExact[] = {
    {"int4", DataType::Int4},     {"int8", DataType::Integer},     {"boolean", DataType::Bool},
    {"bool", DataType::Bool},     {"date", DataType::Date},        {"time", DataType::Time},
    {"datetime", DataType::Datetime}, {"timestamp", DataType::Datetime},
};

// Substring matches, in this order: "point" and "interval" contain "int" and give Integer.
constexpr Rule kContains[] = {
    {"int", DataType::Integer}, {"char", DataType::Text},  {"clob", DataType::Text},  {"text", DataType::Text},
    {"blob", DataType::Blob},   {"real", DataType::Float}, {"floa", DataType::Float}, {"doub", DataType::Float},
};

}  // namespace

DataType data_type_from_code(std::int32_t code) {
  switch (code) {
    case kSqliteInteger: return DataType::Integer;
    case kSqliteFloat: return DataType::Float;
    case kSqliteText: return DataType::Text;
    case kSqliteBlob: return DataType::Blob;
    case kSqliteNull: return DataType::Null;
    default: panic(fmt::format("unknown data type code {}", code));
  }
}

Expected<DataType, BoxDynError> data_type_from_str(std::string_view declared) {
  const std::string lower = ascii_lower(declared);
  for (const Rule& r : kExact)
    if (lower == r.text) return r.type;
  for (const Rule& r : kContains)
    if (lower.find(r.text) != std::string::npos) return r.type;
  return unexpected(BoxDynError(fmt::format("unknown type: `{}`", lower)));
}

std::string_view SqliteTypeInfo::name() const {
  switch (type_) {
    case DataType::Null: return "NULL";
    case DataType::Integer: return "INTEGER";
    case DataType::Float: return "REAL";
    case DataType::Text: return "TEXT";
    case DataType::Blob: return "BLOB";
    case DataType::Numeric: return "NUMERIC";
    case DataType::Bool: return "BOOLEAN";
    case DataType::Int4: return "INTEGER";
    case DataType::Date: return "DATE";
    case DataType::Time: return "TIME";
    case DataType::Datetime: return "DATETIME";
  }
  bug("SqliteTypeInfo holds no DataType variant");
}

}  // namespace vorn::sqlite

namespace vorn {

json::OrderedValue JsonForm<sqlite::DataType>::to_json(sqlite::DataType t) {
  return json::OrderedValue(std::string(sqlite::variant_name(t)));
}

json::JsonResult<sqlite::DataType> JsonForm<sqlite::DataType>::from_json(const json::Value& v) {
  auto access = VORN_TRY(json::read_enum(v, sqlite::kDataTypeNames));
  VORN_TRY(json::unit_payload(access));
  return static_cast<sqlite::DataType>(access.variant);
}

json::OrderedValue JsonForm<sqlite::SqliteTypeInfo>::to_json(const sqlite::SqliteTypeInfo& t) {
  return JsonForm<sqlite::DataType>::to_json(t.data_type());
}

json::JsonResult<sqlite::SqliteTypeInfo> JsonForm<sqlite::SqliteTypeInfo>::from_json(const json::Value& v) {
  return sqlite::SqliteTypeInfo(VORN_TRY(JsonForm<sqlite::DataType>::from_json(v)));
}

}  // namespace vorn
