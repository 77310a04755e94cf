/*
 * Pins the JSON form of a Describe record: the exact bytes written, the object and array forms
 * accepted, and the wording of each tabled reading error. The tests share one worked example, held
 * both as text and as a freshly built value, so writing and reading are checked against the same
 * data. Small helpers parse a text and turn the outcome into a string that can be compared.
 */
#include "vorn/core/describe.h"

#include <gtest/gtest.h>

#include "testing/fake_db.h"

namespace vorn {
namespace {

using testing::FakeColumn;
using testing::FakeDb;
using testing::fake_type;
using testing::FakeTypeInfo;
using D = Describe<FakeDb>;

// Adjacent literals join with nothing between them, so this is one compact line. It is compared
// byte for byte, so member order and the lack of spaces are part of the contract.
constexpr std::string_view kWorkedExample =
    R"({"columns":[{"ordinal":0,"name":"id","type_info":"Int4"},{"ordinal":1,"name":"label","type_info":"Text"},)"
    R"({"ordinal":2,"name":"status","type_info":{"Custom":{"name":"status","kind":{"Enum":["open","closed"]}}}}],)"
    R"("parameters":{"Left":["Int4"]},"nullable":[false,true,false]})";

// Builds a new value on each call, so a test can change its copy without affecting the others.
D worked_example() {
  // This type writes as a nested map, unlike the plain names of the other two columns. Its "name"
  // stands before "kind", which is not alphabetical, so the expected text holds only if member
  // order survives parsing and writing.
  FakeTypeInfo status{"status", json::OrderedValue::parse(R"({"Custom":{"name":"status","kind":{"Enum":["open","closed"]}}})")};
  D d;
  d.columns = {FakeColumn{0, "id", fake_type("Int4")}, FakeColumn{1, "label", fake_type("Text")},
               FakeColumn{2, "status", status}};
  d.parameters = D::Parameters::left({fake_type("Int4")});
  d.nullable = {false, true, false};
  return d;
}

json::JsonResult<D> read(std::string_view text) { return D::from_json(json::Value::parse(text)); }

// The marker for a successful read makes an input that should have failed show up as a plain text
// mismatch, and error() is not touched when there is no error.
std::string read_error(std::string_view text) {
  auto r = read(text);
  return r ? "<read>" : r.error().display();
}

TEST(Describe, WritesTheWorkedExampleByteForByte) {
  EXPECT_EQ(worked_example().to_json().dump(), kWorkedExample);
}

TEST(Describe, ReadsTheWorkedExampleFromObjectAndArrayForms) {
  auto from_object = read(kWorkedExample);
  ASSERT_TRUE(from_object) << from_object.error().display();
  EXPECT_EQ(*from_object, worked_example());

  auto tree = json::Value::parse(kWorkedExample);
  // The array form carries no names, so position alone decides the meaning: columns, parameters,
  // nullable, the same order as the written object.
  json::Value as_array = json::Value::array({tree["columns"], tree["parameters"], tree["nullable"]});
  auto from_array = D::from_json(as_array);
  ASSERT_TRUE(from_array) << from_array.error().display();
  EXPECT_EQ(*from_array, worked_example());
}

TEST(Describe, ParametersNoneLeftAndRight) {
  D none;
  EXPECT_EQ(none.to_json().dump(), R"({"columns":[],"parameters":null,"nullable":[]})");
  EXPECT_FALSE(none.get_parameters());
  EXPECT_EQ(*read(R"({"columns":[],"parameters":null,"nullable":[]})"), none);
  EXPECT_EQ(*read(R"({"columns":[],"nullable":[]})"), none) << "an absent member reads as none";

  D right;
  // Right carries just a count, where Left carries a list of types; it is written as {"Right":1}.
  right.parameters = D::Parameters::right(1);
  EXPECT_EQ(right.to_json().dump(), R"({"columns":[],"parameters":{"Right":1},"nullable":[]})");
  auto count = read(R"({"columns":[],"parameters":{"Right":1},"nullable":[true]})");
  ASSERT_TRUE(count);
  ASSERT_TRUE(count->get_parameters());
  EXPECT_EQ(*count->get_parameters()->as_right(), 1u);

  auto view = worked_example().get_parameters();
  ASSERT_TRUE(view && view->is_left());
  EXPECT_EQ(view->as_left()->size(), 1u);
}

TEST(Describe, NullableToleratesAnyLength) {
  D d = worked_example();
  d.nullable = {true, std::nullopt, false};
  EXPECT_EQ(d.get_nullable(0), true);
  EXPECT_EQ(d.get_nullable(1), std::nullopt);
  // Index 5 is past the three entries and index 1 holds an unknown, yet both give nullopt, so a
  // caller cannot tell them apart by this result.
  EXPECT_EQ(d.get_nullable(5), std::nullopt);
  // One entry for no columns, and below no entries for one column: the reader does not compare the
  // two lengths.
  EXPECT_TRUE(read(R"({"columns":[],"nullable":[true]})"));
  EXPECT_TRUE(read(R"({"columns":[{"ordinal":0,"name":"a","type_info":"Int4"}],"nullable":[]})"));
  EXPECT_EQ(d.to_json()["nullable"].dump(), "[true,null,false]");
}

TEST(Describe, UnknownMembersAreSkippedAndNamesAreCaseSensitive) {
  EXPECT_TRUE(read(R"({"comment":{"nested":[1,{"x":null}]},"columns":[],"nullable":[]})"));
  // "Columns" counts as an unknown member and is skipped, so the error is about the absent
  // `columns`, not about the misspelt one.
  EXPECT_EQ(read_error(R"({"Columns":[],"nullable":[]})"), "missing field `columns`");
}

TEST(Describe, ReaderExpectationTexts) {
  struct Case {
    std::string_view input;
    std::string_view error;
  };
  // Array input fails differently by length: two elements report the length reached, while a
  // fourth is reported as one too many. A bare string for parameters is taken as a variant name,
  // so "Left" fails for lacking its payload and "Up" fails as unknown. A map must hold exactly one
  // key, so both {} and a map with Left and Right give the same text.
  const Case cases[] = {
      {R"("x")", R"(invalid type: string "x", expected struct Describe)"},
      {"5", "invalid type: integer `5`, expected struct Describe"},
      {"null", "invalid type: null, expected struct Describe"},
      {"[]", "invalid length 0, expected struct Describe with 3 elements"},
      {"[[], null]", "invalid length 2, expected struct Describe with 3 elements"},
      {"[[], null, [], 1]", "invalid length 4, expected fewer elements in array"},
      {"{}", "missing field `columns`"},
      {R"({"nullable":[]})", "missing field `columns`"},
      {R"({"columns":[]})", "missing field `nullable`"},
      {R"({"columns":{},"nullable":[]})", "invalid type: map, expected a sequence"},
      {R"({"columns":[],"nullable":[1]})", "invalid type: integer `1`, expected a boolean"},
      {R"({"columns":[],"nullable":"no"})", R"(invalid type: string "no", expected a sequence)"},
      {R"({"columns":[],"parameters":{"Middle":1},"nullable":[]})", "unknown variant `Middle`, expected `Left` or `Right`"},
      {R"({"columns":[],"parameters":"Left","nullable":[]})", "invalid type: unit variant, expected newtype variant"},
      {R"({"columns":[],"parameters":"Up","nullable":[]})", "unknown variant `Up`, expected `Left` or `Right`"},
      {R"({"columns":[],"parameters":{"Left":null},"nullable":[]})", "invalid type: null, expected a sequence"},
      {R"({"columns":[],"parameters":{"Right":-1},"nullable":[]})", "invalid value: integer `-1`, expected usize"},
      {R"({"columns":[],"parameters":{"Right":1.5},"nullable":[]})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"columns":[],"parameters":{},"nullable":[]})", "invalid value: map, expected map with a single key"},
      {R"({"columns":[],"parameters":{"Left":[],"Right":0},"nullable":[]})",
       "invalid value: map, expected map with a single key"},
      {R"({"columns":[],"parameters":5,"nullable":[]})", "invalid type: integer `5`, expected string or map"},
      {R"({"columns":[],"parameters":[1],"nullable":[]})", "invalid type: sequence, expected string or map"},
      {R"({"columns":[],"parameters":true,"nullable":[]})", "invalid type: boolean `true`, expected string or map"},
      {R"({"columns":[{"ordinal":0}],"nullable":[]})", "missing field `name`"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.input), c.error) << c.input;
}

TEST(Describe, WriteThenReadGivesAnEqualRecord) {
  D d = worked_example();
  d.parameters = D::Parameters::right(3);
  // A single unknown entry must come back as one null, not as an empty list.
  d.nullable = {std::nullopt};
  // Written with indentation, so the round trip also covers text that differs from the compact
  // form.
  auto back = D::from_json(json::Value::parse(d.to_json().dump(2)));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, d);
}

}  // namespace
}  // namespace vorn
