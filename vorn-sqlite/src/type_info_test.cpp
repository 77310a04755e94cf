#include "vorn/sqlite/type_info.h"

#include <gtest/gtest.h>

#include <string>

#include "vorn/core/bug.h"
#include "vorn/core/json_reader.h"
#include "vorn/core/type_info.h"

namespace vorn::sqlite {
namespace {

static_assert(TypeInfo<SqliteTypeInfo>);
static_assert(sizeof(DataType) == 1);

constexpr DataType kAll[] = {DataType::Null, DataType::Integer, DataType::Float, DataType::Text,
                             DataType::Blob, DataType::Numeric, DataType::Bool, DataType::Int4,
                             DataType::Date, DataType::Time, DataType::Datetime};

std::string parse_result(std::string_view declared) {
  auto r = data_type_from_str(declared);
  return r ? fmt::format("{}", *r) : "error: " + r.error().display();
}

TEST(DataTypeFromStr, DeclaredTypes) {
  struct Case {
    std::string_view declared;
    std::string_view result;
  };
  const Case cases[] = {
      // Whole-text matches, case-insensitive.
      {"INT4", "Int4"},
      {"int4", "Int4"},
      {"INT8", "Integer"},
      {"BOOLEAN", "Bool"},
      {"Bool", "Bool"},
      {"DATE", "Date"},
      {"TIME", "Time"},
      {"DATETIME", "Datetime"},
      {"TIMESTAMP", "Datetime"},
      // A trailing blank is no whole-text match.
      {"int4 ", "Integer"},
      // Substring rules, in their order.
      {"INTEGER", "Integer"},
      {"BIGINT", "Integer"},
      {"SMALLINT", "Integer"},
      {"INT", "Integer"},
      {"MEDIUMINT", "Integer"},
      {"POINT", "Integer"},
      {"INTERVAL", "Integer"},
      {"VARCHAR(255)", "Text"},
      {"CHARACTER", "Text"},
      {"NCHAR", "Text"},
      {"CLOB", "Text"},
      {"TINYTEXT", "Text"},
      {"BLOB", "Blob"},
      {"REAL", "Float"},
      {"FLOAT", "Float"},
      {"FLOAT8", "Float"},
      {"DOUBLE PRECISION", "Float"},
      // "int" is tried before "char" and "text".
      {"INTTEXT", "Integer"},
      // Nothing matches; the message holds the lower-cased text.
      {"NUMERIC", "error: unknown type: `numeric`"},
      {"DECIMAL(10,2)", "error: unknown type: `decimal(10,2)`"},
      {"DATE NOT NULL", "error: unknown type: `date not null`"},
      {"", "error: unknown type: ``"},
      // Only ASCII letters are lower-cased.
      {"\xC3\x89T\xC3\x89", "error: unknown type: `\xC3\x89t\xC3\x89`"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_result(c.declared), c.result) << '"' << c.declared << '"';
}

TEST(DataTypeFromCode, StorageClassCodes) {
  EXPECT_EQ(data_type_from_code(1), DataType::Integer);
  EXPECT_EQ(data_type_from_code(2), DataType::Float);
  EXPECT_EQ(data_type_from_code(3), DataType::Text);
  EXPECT_EQ(data_type_from_code(4), DataType::Blob);
  EXPECT_EQ(data_type_from_code(5), DataType::Null);
  for (std::int32_t code : {0, 6, -1}) {
    try {
      data_type_from_code(code);
      ADD_FAILURE() << code << " was accepted";
    } catch (const InternalBug& e) {
      EXPECT_EQ(std::string(e.what()), fmt::format("unknown data type code {}", code));
    }
  }
}

TEST(SqliteTypeInfo, NamesDebugAndJsonForms) {
  struct Case {
    DataType type;
    std::size_t ordinal;
    std::string_view name;
    std::string_view variant;
  };
  const Case cases[] = {
      {DataType::Null, 0, "NULL", "Null"},          {DataType::Integer, 1, "INTEGER", "Integer"},
      {DataType::Float, 2, "REAL", "Float"},        {DataType::Text, 3, "TEXT", "Text"},
      {DataType::Blob, 4, "BLOB", "Blob"},          {DataType::Numeric, 5, "NUMERIC", "Numeric"},
      {DataType::Bool, 6, "BOOLEAN", "Bool"},       {DataType::Int4, 7, "INTEGER", "Int4"},
      {DataType::Date, 8, "DATE", "Date"},          {DataType::Time, 9, "TIME", "Time"},
      {DataType::Datetime, 10, "DATETIME", "Datetime"},
  };
  for (const Case& c : cases) {
    SqliteTypeInfo ty(c.type);
    EXPECT_EQ(static_cast<std::size_t>(c.type), c.ordinal);
    EXPECT_EQ(ty.name(), c.name);
    EXPECT_EQ(fmt::format("{}", ty), c.name);
    EXPECT_EQ(fmt::format("{}", c.type), c.variant);
    EXPECT_EQ(JsonForm<SqliteTypeInfo>::to_json(ty).dump(), fmt::format("\"{}\"", c.variant));
    EXPECT_EQ(JsonForm<DataType>::to_json(c.type).dump(), fmt::format("\"{}\"", c.variant));
    EXPECT_EQ(ty.is_null(), c.type == DataType::Null) << c.variant;
    EXPECT_FALSE(is_void(ty));
  }
}

TEST(SqliteTypeInfo, DisplayIsPaddedLikeText) {
  EXPECT_EQ(fmt::format("[{:>9}]", SqliteTypeInfo(DataType::Int4)), "[  INTEGER]");
  EXPECT_EQ(fmt::format("[{:-<6}]", SqliteTypeInfo(DataType::Text)), "[TEXT--]");
  EXPECT_EQ(fmt::format("[{:^6.2}]", SqliteTypeInfo(DataType::Blob)), "[  BL  ]");
}

TEST(SqliteTypeInfo, EqualityIsByVariantNotByName) {
  for (DataType a : kAll) {
    for (DataType b : kAll) {
      EXPECT_EQ(SqliteTypeInfo(a) == SqliteTypeInfo(b), a == b) << fmt::format("{} {}", a, b);
      EXPECT_EQ(type_compatible(SqliteTypeInfo(a), SqliteTypeInfo(b)), a == b) << fmt::format("{} {}", a, b);
    }
  }
  EXPECT_EQ(SqliteTypeInfo(DataType::Int4).name(), SqliteTypeInfo(DataType::Integer).name());
  EXPECT_NE(SqliteTypeInfo(DataType::Int4), SqliteTypeInfo(DataType::Integer));
}

std::string read_result(std::string_view text) {
  auto r = JsonForm<SqliteTypeInfo>::from_json(json::Value::parse(text));
  return r ? fmt::format("{}", r->data_type()) : "error: " + r.error().display();
}

constexpr std::string_view kExpectedEleven =
    "expected one of `Null`, `Integer`, `Float`, `Text`, `Blob`, `Numeric`, `Bool`, `Int4`, `Date`, `Time`, "
    "`Datetime`";

TEST(SqliteTypeInfo, JsonReading) {
  for (DataType t : kAll) {
    std::string name(variant_name(t));
    EXPECT_EQ(read_result(fmt::format("\"{}\"", name)), name);
    EXPECT_EQ(read_result(fmt::format("{{\"{}\":null}}", name)), name);
  }
  struct Case {
    std::string_view json;
    std::string result;
  };
  const Case cases[] = {
      {R"("datetime")", fmt::format("error: unknown variant `datetime`, {}", kExpectedEleven)},
      {R"("INTEGER")", fmt::format("error: unknown variant `INTEGER`, {}", kExpectedEleven)},
      {R"({"Int8":null})", fmt::format("error: unknown variant `Int8`, {}", kExpectedEleven)},
      {R"("")", fmt::format("error: unknown variant ``, {}", kExpectedEleven)},
      {R"({"Text":1})", "error: invalid type: integer `1`, expected unit variant"},
      {R"({"Text":"x"})", "error: invalid type: string \"x\", expected unit variant"},
      {R"({"Text":null,"Blob":null})", "error: invalid value: map, expected map with a single key"},
      {R"({})", "error: invalid value: map, expected map with a single key"},
      {"7", "error: invalid type: integer `7`, expected string or map"},
      {"null", "error: invalid type: null, expected string or map"},
      {"true", "error: invalid type: boolean `true`, expected string or map"},
      {R"(["Text"])", "error: invalid type: sequence, expected string or map"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_result(c.json), c.result) << c.json;
}

}  // namespace
}  // namespace vorn::sqlite
