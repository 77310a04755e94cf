/*
 * Pins the JSON form of a SQLite column and of the Describe record that holds such columns. The
 * column tests cover the written key order, the layouts the reader accepts and the exact error
 * texts. The Describe tests read a stored text, compare it with a record built in code, and write
 * it back expecting the same bytes. Expected texts are compared whole, so a change of key order,
 * spacing or wording fails here.
 */
#include "vorn/sqlite/column.h"

#include <gtest/gtest.h>

#include "vorn/core/database.h"
#include "vorn/core/describe.h"
#include "vorn/core/json_reader.h"
#include "vorn/core/value.h"

namespace vorn::sqlite {
namespace {

// Checked at compile time: a SqliteColumn that no longer meets the column requirements, or loses
// its JSON form, stops the build here.
static_assert(ColumnOf<SqliteColumn, Sqlite>);
static_assert(HasJsonForm<SqliteColumn>);
static_assert(HasJsonForm<SqliteTypeInfo>);

using D = Describe<Sqlite>;

json::JsonResult<SqliteColumn> read_column(std::string_view text) {
  return JsonForm<SqliteColumn>::from_json(json::Value::parse(text));
}

// A successful read gives a text that equals none of the expected errors, so a case that should
// have failed shows up as an ordinary mismatch.
std::string read_error(std::string_view text) {
  auto r = read_column(text);
  return r ? "<read>" : r.error().display();
}

TEST(SqliteColumn, WritesNameOrdinalTypeInThatOrder) {
  SqliteColumn id(UStr("id"), 0, SqliteTypeInfo(DataType::Integer));
  EXPECT_EQ(JsonForm<SqliteColumn>::to_json(id).dump(), R"({"name":"id","ordinal":0,"type_info":"Integer"})");
  EXPECT_EQ(id.name(), "id");
  EXPECT_EQ(id.ordinal(), 0u);
  EXPECT_EQ(id.type_info(), SqliteTypeInfo(DataType::Integer));
}

TEST(SqliteColumn, ReadsObjectAndArrayForms) {
  const SqliteColumn id(UStr("id"), 0, SqliteTypeInfo(DataType::Integer));
  // Keys may come in any order, the type may be an object such as {"Integer":null}, an unknown key
  // is skipped along with its nested value, and an array gives the fields by position.
  const std::string_view forms[] = {
      R"({"name":"id","ordinal":0,"type_info":"Integer"})",
      R"({"type_info":"Integer","ordinal":0,"name":"id"})",
      R"({"type_info":{"Integer":null},"extra":[1,{"a":2}],"ordinal":0,"name":"id"})",
      R"(["id",0,"Integer"])",
  };
  for (std::string_view text : forms) {
    auto c = read_column(text);
    ASSERT_TRUE(c) << text << ": " << c.error().display();
    EXPECT_EQ(*c, id) << text;
  }
  // The raw string leaves the escape for the JSON parser to decode; the name must come out as the
  // two UTF-8 bytes of U+00E9.
  auto name = read_column(R"(["caf\u00e9",7,"Text"])");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->name(), "caf\xC3\xA9");
  EXPECT_EQ(name->ordinal(), 7u);
}

TEST(SqliteColumn, ReaderErrors) {
  struct Case {
    std::string_view json;
    std::string_view error;
  };
  // Keys are matched by case, so "Name" counts as unknown and name is missing. A null type_info is
  // present but of the wrong type, which is a different error from leaving the key out. An array
  // that is too short and one that is too long also have separate messages.
  const Case cases[] = {
      {R"({"ordinal":0,"type_info":"Integer"})", "missing field `name`"},
      {R"({"name":"id","type_info":"Integer"})", "missing field `ordinal`"},
      {R"({"name":"id","ordinal":0})", "missing field `type_info`"},
      {R"({})", "missing field `name`"},
      {R"({"Name":"id","ordinal":0,"type_info":"Integer"})", "missing field `name`"},
      {R"([])", "invalid length 0, expected struct SqliteColumn with 3 elements"},
      {R"(["id",0])", "invalid length 2, expected struct SqliteColumn with 3 elements"},
      {R"(["id",0,"Integer",1])", "invalid length 4, expected fewer elements in array"},
      {R"("id")", R"(invalid type: string "id", expected struct SqliteColumn)"},
      {"null", "invalid type: null, expected struct SqliteColumn"},
      {"3", "invalid type: integer `3`, expected struct SqliteColumn"},
      {R"({"name":1,"ordinal":0,"type_info":"Integer"})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"id","ordinal":-1,"type_info":"Integer"})", "invalid value: integer `-1`, expected usize"},
      {R"({"name":"id","ordinal":0.5,"type_info":"Integer"})", "invalid type: floating point `0.5`, expected usize"},
      {R"({"name":"id","ordinal":0,"type_info":"integer"})",
       "unknown variant `integer`, expected one of `Null`, `Integer`, `Float`, `Text`, `Blob`, `Numeric`, "
       "`Bool`, `Int4`, `Date`, `Time`, `Datetime`"},
      {R"({"name":"id","ordinal":0,"type_info":null})", "invalid type: null, expected string or map"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.json), c.error) << c.json;
}

// A describe as the cached query data holds it, in both layouts the writer produces.
constexpr std::string_view kCompact =
    R"({"columns":[{"name":"id","ordinal":0,"type_info":"Int4"},{"name":"title","ordinal":1,"type_info":"Text"},)"
    R"({"name":"due","ordinal":2,"type_info":"Datetime"},{"name":"n","ordinal":3,"type_info":"Null"}],)"
    R"("parameters":{"Right":2},"nullable":[false,true,null]})";

// The same record as kCompact, laid out with an indent of 2. Its white space matters, because the
// writer's output is compared with it byte for byte.
constexpr std::string_view kPretty = R"({
  "columns": [
    {
      "name": "id",
      "ordinal": 0,
      "type_info": "Int4"
    },
    {
      "name": "title",
      "ordinal": 1,
      "type_info": "Text"
    },
    {
      "name": "due",
      "ordinal": 2,
      "type_info": "Datetime"
    },
    {
      "name": "n",
      "ordinal": 3,
      "type_info": "Null"
    }
  ],
  "parameters": {
    "Right": 2
  },
  "nullable": [
    false,
    true,
    null
  ]
})";

D example() {
  D d;
  d.columns = {SqliteColumn(UStr("id"), 0, SqliteTypeInfo(DataType::Int4)),
               SqliteColumn(UStr("title"), 1, SqliteTypeInfo(DataType::Text)),
               SqliteColumn(UStr("due"), 2, SqliteTypeInfo(DataType::Datetime)),
               SqliteColumn(UStr("n"), 3, SqliteTypeInfo(DataType::Null))};
  // The right side is a bare count, written {"Right":2}; the left side holds a list of parameter
  // types.
  d.parameters = D::Parameters::right(2);
  // nullopt is written as null. There are three entries for four columns, and the round trip keeps
  // both lengths as they are.
  d.nullable = {false, true, std::nullopt};
  return d;
}

TEST(SqliteDescribe, RoundTripsByteForByte) {
  EXPECT_EQ(example().to_json().dump(), kCompact);
  EXPECT_EQ(example().to_json().dump(2), kPretty);
  for (std::string_view text : {kCompact, kPretty}) {
    auto d = D::from_json(json::Value::parse(text));
    ASSERT_TRUE(d) << d.error().display();
    EXPECT_EQ(*d, example());
    // An indent of -1 gives the compact layout, so each text is written back in the layout it was
    // read from.
    EXPECT_EQ(d->to_json().dump(text == kPretty ? 2 : -1), text);
  }
}

TEST(SqliteDescribe, ParameterTypeListRoundTrips) {
  // Names all 11 DataType variants, in an order other than the enum's.
  constexpr std::string_view text =
      R"({"columns":[],"parameters":{"Left":["Bool","Int4","Integer","Float","Text","Blob","Numeric","Date",)"
      R"("Time","Datetime","Null"]},"nullable":[]})";
  auto d = D::from_json(json::Value::parse(text));
  ASSERT_TRUE(d) << d.error().display();
  auto params = d->get_parameters();
  ASSERT_TRUE(params && params->is_left());
  ASSERT_EQ(params->as_left()->size(), 11u);
  // Int4 and Integer share one SQL type name, so only a form that goes by variant name can tell
  // them apart after reading.
  EXPECT_EQ((*params->as_left())[1], SqliteTypeInfo(DataType::Int4));
  EXPECT_EQ(d->to_json().dump(), text);

  // The object form is accepted on reading but not preserved: the type is written back as a bare
  // string.
  auto objects = D::from_json(json::Value::parse(R"({"columns":[],"parameters":{"Left":[{"Blob":null}]},"nullable":[]})"));
  ASSERT_TRUE(objects) << objects.error().display();
  EXPECT_EQ(objects->to_json().dump(), R"({"columns":[],"parameters":{"Left":["Blob"]},"nullable":[]})");
}

TEST(SqliteDescribe, ColumnErrorsFailTheWholeRecord) {
  struct Case {
    std::string_view json;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"columns":[{"name":"id","ordinal":0}],"nullable":[]})", "missing field `type_info`"},
      {R"({"columns":[["id",0]],"nullable":[]})", "invalid length 2, expected struct SqliteColumn with 3 elements"},
      {R"({"columns":[],"parameters":{"Left":["Int8"]},"nullable":[]})",
       "unknown variant `Int8`, expected one of `Null`, `Integer`, `Float`, `Text`, `Blob`, `Numeric`, `Bool`, "
       "`Int4`, `Date`, `Time`, `Datetime`"},
  };
  for (const Case& c : cases) {
    auto d = D::from_json(json::Value::parse(c.json));
    ASSERT_FALSE(d) << c.json;
    // The message of the inner failure comes through unchanged, with no column or parameter
    // position added to it.
    EXPECT_EQ(d.error().display(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace vorn::sqlite
