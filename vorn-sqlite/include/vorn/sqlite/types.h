#pragma once
// The SQL type of each value type the SQLite driver maps (Type<T, Sqlite>) and the SQL types it
// accepts. bool, int32_t, int64_t, double, string_view, string, span<const uint8_t> and
// vector<uint8_t> stand for Rust's bool, i32, i64, f64, str, String, [u8] and Vec<u8>.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/calendar.h"
#include "vorn/core/database.h"
#include "vorn/core/types.h"
#include "vorn/sqlite/type_info.h"

namespace vorn::sqlite {

// A Type specialisation whose SQL type is `Own` and which accepts exactly `Accepted`; without a
// list it keeps the provided rule (equality with `Own`).
template <DataType Own, DataType... Accepted>
struct SqliteType {
  static SqliteTypeInfo type_info() { return SqliteTypeInfo(Own); }
  static bool compatible(const SqliteTypeInfo& ty) { return ((ty.data_type() == Accepted) || ...); }
};
template <DataType Own>
struct SqliteType<Own> {
  static SqliteTypeInfo type_info() { return SqliteTypeInfo(Own); }
};

// Each mapped type's own SQL type, then the SQL types it accepts.
namespace rules {
using enum DataType;
using Boolean = SqliteType<Bool, Bool, Int4, Integer>;
using I32 = SqliteType<Int4, Integer, Int4>;
using I64 = SqliteType<Integer, Integer, Int4>;
using F64 = SqliteType<Float>;
using Str = SqliteType<Text>;
using Bytes = SqliteType<Blob, Blob, Text>;
using LocalDate = SqliteType<Date, Date, Text>;
// Also stored as text, as Unix time (integer) or as a Julian day number (real).
using LocalDateTime = SqliteType<Datetime, Datetime, Text, Integer, Int4, Float>;
}  // namespace rules

}  // namespace vorn::sqlite

namespace vorn {

template <>
struct Type<bool, Sqlite> : sqlite::rules::Boolean {};
template <>
struct Type<std::int32_t, Sqlite> : sqlite::rules::I32 {};
template <>
struct Type<std::int64_t, Sqlite> : sqlite::rules::I64 {};
template <>
struct Type<double, Sqlite> : sqlite::rules::F64 {};
template <>
struct Type<std::string_view, Sqlite> : sqlite::rules::Str {};
template <>
struct Type<std::string, Sqlite> : sqlite::rules::Str {};
template <>
struct Type<std::span<const std::uint8_t>, Sqlite> : sqlite::rules::Bytes {};
template <>
struct Type<std::vector<std::uint8_t>, Sqlite> : sqlite::rules::Bytes {};
template <>
struct Type<calendar::LocalDate, Sqlite> : sqlite::rules::LocalDate {};
template <>
struct Type<calendar::LocalDateTime, Sqlite> : sqlite::rules::LocalDateTime {};

}  // namespace vorn
