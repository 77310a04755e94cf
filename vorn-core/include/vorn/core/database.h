#pragma once
// The database markers Postgres and Sqlite: their display names, URL schemes and the driver types
// bound to each role (declared here, defined by the drivers), and the Database concept.

#include <array>
#include <concepts>
#include <string_view>

namespace vorn::postgres {
class PgConnection;
class PgRow;
class PgQueryResult;
class PgColumn;
class PgTypeInfo;
class PgValue;
class PgValueRef;
class PgArguments;
class PgArgumentBuffer;
class PgStatement;
}  // namespace vorn::postgres

namespace vorn::sqlite {
class SqliteConnection;
class SqliteRow;
class SqliteQueryResult;
class SqliteColumn;
class SqliteTypeInfo;
class SqliteValue;
class SqliteValueRef;
class SqliteArguments;
class SqliteArgumentBuffer;
class SqliteStatement;
}  // namespace vorn::sqlite

namespace vorn {

struct Postgres {
  static constexpr std::string_view DB_NAME = "PostgreSQL";
  static constexpr std::array<std::string_view, 2> DB_URL_SCHEMES = {"postgres", "postgresql"};
  using Connection = postgres::PgConnection;
  using Row = postgres::PgRow;
  using QueryResult = postgres::PgQueryResult;
  using Column = postgres::PgColumn;
  using TypeInfo = postgres::PgTypeInfo;
  using Value = postgres::PgValue;
  using ValueRef = postgres::PgValueRef;
  using Arguments = postgres::PgArguments;
  using ArgumentBuffer = postgres::PgArgumentBuffer;
  using Statement = postgres::PgStatement;
};

struct Sqlite {
  static constexpr std::string_view DB_NAME = "SQLite";
  static constexpr std::array<std::string_view, 1> DB_URL_SCHEMES = {"sqlite"};
  using Connection = sqlite::SqliteConnection;
  using Row = sqlite::SqliteRow;
  using QueryResult = sqlite::SqliteQueryResult;
  using Column = sqlite::SqliteColumn;
  using TypeInfo = sqlite::SqliteTypeInfo;
  using Value = sqlite::SqliteValue;
  using ValueRef = sqlite::SqliteValueRef;
  using Arguments = sqlite::SqliteArguments;
  using ArgumentBuffer = sqlite::SqliteArgumentBuffer;
  using Statement = sqlite::SqliteStatement;
};

// A database marker: its name, its URL schemes in order, and one type per role.
template <class DB>
concept Database = requires {
  { DB::DB_NAME } -> std::convertible_to<std::string_view>;
  { *DB::DB_URL_SCHEMES.begin() } -> std::convertible_to<std::string_view>;
  typename DB::Connection;
  typename DB::Row;
  typename DB::QueryResult;
  typename DB::Column;
  typename DB::TypeInfo;
  typename DB::Value;
  typename DB::ValueRef;
  typename DB::Arguments;
  typename DB::ArgumentBuffer;
  typename DB::Statement;
};

// Whether `scheme` is one of the database's URL schemes (compared exactly).
template <Database DB>
constexpr bool serves_url_scheme(std::string_view scheme) {
  for (std::string_view s : DB::DB_URL_SCHEMES)
    if (s == scheme) return true;
  return false;
}

}  // namespace vorn
