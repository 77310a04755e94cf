#include "vorn/sqlite/types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vorn::sqlite {
namespace {

constexpr DataType kAll[] = {DataType::Null, DataType::Integer, DataType::Float, DataType::Text,
                             DataType::Blob, DataType::Numeric, DataType::Bool, DataType::Int4,
                             DataType::Date, DataType::Time, DataType::Datetime};

struct Expectation {
  std::string_view rust;
  DataType own;
  std::vector<DataType> accepted;
};

// The type's own SQL type and, over all eleven types, exactly the accepted ones.
template <class T>
void check(const Expectation& e) {
  SCOPED_TRACE(std::string(e.rust));
  EXPECT_EQ((vorn::type_info<T, Sqlite>().data_type()), e.own);
  EXPECT_EQ((vorn::type_info<const T&, Sqlite>().data_type()), e.own);
  for (DataType t : kAll) {
    bool expected = std::find(e.accepted.begin(), e.accepted.end(), t) != e.accepted.end();
    EXPECT_EQ((vorn::compatible<T, Sqlite>(SqliteTypeInfo(t))), expected) << fmt::format("{}", t);
    EXPECT_EQ((vorn::compatible<const T&, Sqlite>(SqliteTypeInfo(t))), expected) << fmt::format("{}", t);
  }
}

TEST(SqliteType, OwnTypeAndAcceptedTypes) {
  using D = DataType;
  check<bool>({"bool", D::Bool, {D::Bool, D::Int4, D::Integer}});
  check<std::int32_t>({"i32", D::Int4, {D::Integer, D::Int4}});
  check<std::int64_t>({"i64", D::Integer, {D::Integer, D::Int4}});
  check<double>({"f64", D::Float, {D::Float}});
  check<std::string_view>({"str", D::Text, {D::Text}});
  check<std::string>({"String", D::Text, {D::Text}});
  check<std::span<const std::uint8_t>>({"[u8]", D::Blob, {D::Blob, D::Text}});
  check<std::vector<std::uint8_t>>({"Vec<u8>", D::Blob, {D::Blob, D::Text}});
  check<calendar::LocalDate>({"LocalDate", D::Date, {D::Date, D::Text}});
  check<calendar::LocalDateTime>(
      {"LocalDateTime", D::Datetime, {D::Datetime, D::Text, D::Integer, D::Int4, D::Float}});
}

TEST(SqliteType, OptionalAcceptsNullBesidesTheInnerTypes) {
  EXPECT_TRUE((vorn::compatible<std::optional<std::int64_t>, Sqlite>(SqliteTypeInfo(DataType::Null))));
  EXPECT_TRUE((vorn::compatible<std::optional<std::int64_t>, Sqlite>(SqliteTypeInfo(DataType::Int4))));
  EXPECT_FALSE((vorn::compatible<std::optional<std::int64_t>, Sqlite>(SqliteTypeInfo(DataType::Text))));
  EXPECT_FALSE((vorn::compatible<std::int64_t, Sqlite>(SqliteTypeInfo(DataType::Null))));
}

TEST(SqliteType, MismatchMessageNamesBothSqlTypes) {
  EXPECT_EQ((mismatched_types<Sqlite, std::int32_t>(SqliteTypeInfo(DataType::Blob)).display()),
            "mismatched types; Rust type `i32` (as SQL type `INTEGER`) is not compatible with SQL type `BLOB`");
  EXPECT_EQ((mismatched_types<Sqlite, std::string>(SqliteTypeInfo(DataType::Bool)).display()),
            "mismatched types; Rust type `alloc::string::String` (as SQL type `TEXT`) is not compatible with SQL "
            "type `BOOLEAN`");
}

}  // namespace
}  // namespace vorn::sqlite
