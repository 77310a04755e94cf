#include "vorn/sqlite/type_checking.h"

#include <gtest/gtest.h>

namespace vorn::sqlite {
namespace {

static_assert(HasTypeChecking<Sqlite>);

using Table = TypeChecking<Sqlite>;

TEST(SqliteTypeChecking, EveryDataType) {
  struct Case {
    DataType type;
    std::optional<std::string_view> text;
  };
  const Case cases[] = {
      {DataType::Null, std::nullopt},
      // The exact pass runs over all rows first: bool accepts Integer, but i64 is Integer's own row.
      {DataType::Integer, "i64"},
      {DataType::Float, "f64"},
      {DataType::Text, "String"},
      {DataType::Blob, "Vec<u8>"},
      {DataType::Numeric, std::nullopt},
      {DataType::Bool, "bool"},
      {DataType::Int4, "i32"},
      {DataType::Date, "vorn::types::calendar::LocalDate"},
      {DataType::Time, std::nullopt},
      {DataType::Datetime, "vorn::types::calendar::LocalDateTime"},
  };
  ASSERT_EQ(std::size(cases), kDataTypeNames.size());
  for (const Case& c : cases) {
    SqliteTypeInfo ty(c.type);
    EXPECT_EQ(Table::param_type_for_id(ty), c.text) << variant_name(c.type);
    EXPECT_EQ(Table::return_type_for_id(ty), c.text) << variant_name(c.type);
    EXPECT_EQ(Table::get_feature_gate(ty), std::nullopt) << variant_name(c.type);
  }
}

}  // namespace
}  // namespace vorn::sqlite
