/*
 * Pins the JSON form of PostgreSQL types, columns and describe results, both the text written and
 * the inputs accepted or refused. Most tests run a table of cases through two small helpers, one
 * dumping a type to text and one parsing text back into a type. Results are compared as JSON text
 * or debug text, since equality of types looks at OIDs and would hide differences between custom
 * types read from JSON. Error messages are compared in full, so rewording one in the readers
 * breaks these tests.
 */
#include <gtest/gtest.h>

#include "testing/pg_types.h"

#include "vorn/core/database.h"
#include "vorn/core/describe.h"
#include "vorn/core/json_reader.h"
#include "vorn/postgres/column.h"
#include "vorn/postgres/type_info.h"

namespace vorn::postgres {
namespace {

using namespace testing;

using Tag = PgType::Tag;


// Dumps to compact text. Comparing that text also checks the order of the keys, which a comparison
// of parsed values might not.
std::string write(const PgTypeInfo& ty) { return JsonForm<PgTypeInfo>::to_json(ty).dump(); }

// Parsing and reading are separate steps. The text must be valid JSON; the returned result tells
// whether its shape describes a type.
json::JsonResult<PgTypeInfo> read(std::string_view text) {
  return JsonForm<PgTypeInfo>::from_json(json::Value::parse(text));
}

// A domain over a composite whose field is an enum, and an array of that domain.
PgTypeInfo nested_domain() {
  // The OIDs from 70001 on are non-zero on purpose for the round trips: their loss shows up as a
  // change to zero.
  PgTypeInfo mood = custom(70001, "mood", PgTypeKind::enumeration(std::make_shared<const PgEnumLabels>(PgEnumLabels{"sad", "ok"})));
  // The second field holds the enum type itself, which puts a custom type inside a composite and
  // adds a level of nesting.
  PgTypeInfo pair = custom(70002, "pair", PgTypeKind::composite(std::make_shared<const PgCompositeFields>(
                                              PgCompositeFields{{"code", Tag::Int4}, {"mood", mood}})));
  return custom(70003, "pair_domain", PgTypeKind::domain(pair));
}

TEST(PgTypeInfoJson, WrittenForms) {
  struct Case {
    PgTypeInfo ty;
    std::string json;
  };
  // Covers the bare string of a built-in, the single-key object of the other types, and the seven
  // kinds except Simple at the top level, which appears inside the array case. The OIDs 5 to 11
  // given to the custom types are absent from the expected text, whereas the OID of a declaration,
  // 25, is its payload.
  const Case cases[] = {
      {Tag::Int4, R"("Int4")"},
      {Tag::TextArray, R"("TextArray")"},
      {Tag::Macaddr8Array, R"("Macaddr8Array")"},
      {custom(5, "status", PgTypeKind::enumeration(std::make_shared<const PgEnumLabels>(PgEnumLabels{"open", "closed"}))),
       R"({"Custom":{"name":"status","kind":{"Enum":["open","closed"]}}})"},
      {custom(6, "level", PgTypeKind::domain(Tag::Int4)), R"({"Custom":{"name":"level","kind":{"Domain":"Int4"}}})"},
      {custom(7, "pair", PgTypeKind::composite(std::make_shared<const PgCompositeFields>(
                             PgCompositeFields{{"code", Tag::Int4}, {"label", Tag::Text}}))),
       R"({"Custom":{"name":"pair","kind":{"Composite":[["code","Int4"],["label","Text"]]}}})"},
      {PgTypeInfo::with_name("citext"), R"({"DeclareWithName":"citext"})"},
      {PgType::declare_with_oid(Oid(25)), R"({"DeclareWithOid":25})"},
      {PgTypeInfo::array_of("hstore"), R"({"DeclareArrayOf":{"elem_name":"hstore","name":"hstore[]"}})"},
      {custom(8, "r", PgTypeKind::range(Tag::Int4)), R"({"Custom":{"name":"r","kind":{"Range":"Int4"}}})"},
      {custom(9, "p", PgTypeKind::pseudo()), R"({"Custom":{"name":"p","kind":"Pseudo"}})"},
      {custom(10, "_e", PgTypeKind::array(custom(11, "e", PgTypeKind::simple()))),
       R"({"Custom":{"name":"_e","kind":{"Array":{"Custom":{"name":"e","kind":"Simple"}}}}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(write(c.ty), c.json);
  // The column is built with table OID 1234 and attribute number 2, and neither may appear in the
  // output.
  EXPECT_EQ(JsonForm<PgColumn>::to_json(PgColumn(0, UStr(std::string("id")), Tag::Int4, Oid(1234), 2)).dump(),
            R"({"ordinal":0,"name":"id","type_info":"Int4"})");
}

TEST(PgTypeInfoJson, EveryBuiltinReadsBackAsItself) {
  // Walks the tags by number, so a newly added built-in is covered without a change here. Writer
  // and reader share one name table, so a round trip can't notice two swapped names; the literal
  // strings in the other tests guard the spelling.
  for (std::size_t i = 0; i < PgType::kBuiltinCount; ++i) {
    PgTypeInfo ty = static_cast<Tag>(i);
    auto back = read(write(ty));
    // Must be an ASSERT: the next line dereferences the result, which holds no value after an
    // error.
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(back->pg_type().tag(), ty.pg_type().tag());
  }
}

// Uses one type three levels deep and one with an array around it, so that domain, composite, enum
// and array are all read inside one another.
TEST(PgTypeInfoJson, NestedCustomTypesRoundTripWithOidZero) {
  PgTypeInfo domain = nested_domain();
  PgTypeInfo array = custom(70004, "_pair_domain", PgTypeKind::array(domain));
  for (const PgTypeInfo& ty : {domain, array}) {
    std::string text = write(ty);
    auto back = read(text);
    ASSERT_TRUE(back) << back.error().display();
    // Compares text and not types: custom types read back all have OID 0, so == would hold even if
    // their content were wrong.
    EXPECT_EQ(write(*back), text);
    // The originals have OIDs 70003 and 70004; zero shows that the reader fills in the default.
    EXPECT_EQ(back->try_oid(), Oid(0));
  }
  auto back = read(write(array));
  // The debug text shows the whole nested structure along with the OIDs, which the JSON text can't
  // show. It confirms that the inner types, too, were given OID 0.
  EXPECT_EQ(back->debug(),
            "PgTypeInfo(Custom(PgCustomType { oid: Oid(0), name: _pair_domain, kind: Array(PgTypeInfo(Custom("
            "PgCustomType { oid: Oid(0), name: pair_domain, kind: Domain(PgTypeInfo(Custom(PgCustomType { oid: "
            "Oid(0), name: pair, kind: Composite([(\"code\", PgTypeInfo(Int4)), (\"mood\", PgTypeInfo(Custom("
            "PgCustomType { oid: Oid(0), name: mood, kind: Enum([\"sad\", \"ok\"]) })))]) }))) }))) }))");
  // Custom types read back all hold OID 0, so they equal one another and no built-in.
  EXPECT_TRUE(*read(write(domain)) == *back);
  // The name matches a built-in, but a custom type is compared by its OID, here 0, against the 23
  // of Int4.
  EXPECT_FALSE(*read(R"({"Custom":{"name":"int4","kind":"Simple"}})") == PgTypeInfo(Tag::Int4));
}

TEST(PgTypeInfoJson, AcceptedShapes) {
  struct Case {
    std::string input;
    std::string debug;
  };
  // These inputs differ from what the writer produces and must still be read: a built-in as a key
  // with null, records as arrays in field order, keys in another order, and an unknown "oid" key.
  // The OID 99 in that case is dropped, so the result shows 0. The numbers 0 and 4294967295 are
  // the two ends of the 32-bit range, and empty names, label lists and field lists are allowed.
  const Case cases[] = {
      {R"({"Int4":null})", "PgTypeInfo(Int4)"},
      {R"({"DeclareWithOid":25})", "PgTypeInfo(DeclareWithOid(Oid(25)))"},
      {R"({"DeclareWithOid":0})", "PgTypeInfo(DeclareWithOid(Oid(0)))"},
      {R"({"DeclareWithOid":4294967295})", "PgTypeInfo(DeclareWithOid(Oid(4294967295)))"},
      {R"({"DeclareWithName":""})", "PgTypeInfo(DeclareWithName())"},
      {R"({"Custom":["t",{"Enum":[]}]})", "PgTypeInfo(Custom(PgCustomType { oid: Oid(0), name: t, kind: Enum([]) }))"},
      {R"({"Custom":{"oid":99,"kind":{"Composite":[]},"name":"t"}})",
       "PgTypeInfo(Custom(PgCustomType { oid: Oid(0), name: t, kind: Composite([]) }))"},
      {R"({"Custom":{"name":"t","kind":{"Simple":null}}})",
       "PgTypeInfo(Custom(PgCustomType { oid: Oid(0), name: t, kind: Simple }))"},
      {R"({"DeclareArrayOf":{"name":"odd","elem_name":"x"}})",
       "PgTypeInfo(DeclareArrayOf(PgArrayOf { elem_name: x, name: \"odd\" }))"},
      {R"({"DeclareArrayOf":["x","x[]"]})", "PgTypeInfo(DeclareArrayOf(PgArrayOf { elem_name: x, name: \"x[]\" }))"},
  };
  for (const Case& c : cases) {
    auto ty = read(c.input);
    ASSERT_TRUE(ty) << c.input << ": " << ty.error().display();
    // The debug text tells DeclareWithOid(25) from Text, which == treats as equal.
    EXPECT_EQ(ty->debug(), c.debug);
  }
  // Declared by OID stays a declaration, and still equals the built-in of that OID.
  EXPECT_TRUE(*read(R"({"DeclareWithOid":25})") == PgTypeInfo(Tag::Text));
}

TEST(PgTypeInfoJson, RejectedShapesAndTheirTexts) {
  // Spelled out by hand and not built from the type table, so that renaming, adding or reordering
  // a variant is noticed here. The order is that of the tags, with the four non-built-in variants
  // last.
  const std::string kTypeVariants =
      "`Bool`, `Bytea`, `Char`, `Name`, `Int8`, `Int2`, `Int4`, `Text`, `Oid`, `Json`, `JsonArray`, `Point`, "
      "`Lseg`, `Path`, `Box`, `Polygon`, `Line`, `LineArray`, `Cidr`, `CidrArray`, `Float4`, `Float8`, `Unknown`, "
      "`Circle`, `CircleArray`, `Macaddr8`, `Macaddr8Array`, `Macaddr`, `Inet`, `BoolArray`, `ByteaArray`, "
      "`CharArray`, `NameArray`, `Int2Array`, `Int4Array`, `TextArray`, `BpcharArray`, `VarcharArray`, "
      "`Int8Array`, `PointArray`, `LsegArray`, `PathArray`, `BoxArray`, `Float4Array`, `Float8Array`, "
      "`PolygonArray`, `OidArray`, `MacaddrArray`, `InetArray`, `Bpchar`, `Varchar`, `Date`, `Time`, "
      "`Timestamp`, `TimestampArray`, `DateArray`, `TimeArray`, `Timestamptz`, `TimestamptzArray`, `Interval`, "
      "`IntervalArray`, `NumericArray`, `Timetz`, `TimetzArray`, `Bit`, `BitArray`, `Varbit`, `VarbitArray`, "
      "`Numeric`, `Record`, `RecordArray`, `Uuid`, `UuidArray`, `Jsonb`, `JsonbArray`, `Int4Range`, "
      "`Int4RangeArray`, `NumRange`, `NumRangeArray`, `TsRange`, `TsRangeArray`, `TstzRange`, `TstzRangeArray`, "
      "`DateRange`, `DateRangeArray`, `Int8Range`, `Int8RangeArray`, `Jsonpath`, `JsonpathArray`, `Money`, "
      "`MoneyArray`, `Void`, `Custom`, `DeclareWithName`, `DeclareWithOid`, `DeclareArrayOf`";
  struct Case {
    std::string input;
    std::string error;
  };
  // Variant names are case-sensitive, so "int4" and "INT4" both fail. Wrong JSON kinds give
  // "invalid type", while a value of the right kind but out of range gives "invalid value": 1.5 is
  // the former, -1 and 4294967296 the latter. Too short an array names the expected record, too
  // long a one says "fewer elements". For {"oid":1} both fields are missing and `name` is
  // reported, being checked first.
  const Case cases[] = {
      {R"("int4")", "unknown variant `int4`, expected one of " + kTypeVariants},
      {R"("INT4")", "unknown variant `INT4`, expected one of " + kTypeVariants},
      {R"("Integer")", "unknown variant `Integer`, expected one of " + kTypeVariants},
      {R"({"int4":null})", "unknown variant `int4`, expected one of " + kTypeVariants},
      {R"({"Int4":null,"Text":null})", "invalid value: map, expected map with a single key"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"(23)", "invalid type: integer `23`, expected string or map"},
      {R"(["Int4"])", "invalid type: sequence, expected string or map"},
      {R"({"Int4":1})", "invalid type: integer `1`, expected unit variant"},
      {R"("Custom")", "invalid type: unit variant, expected newtype variant"},
      {R"({"DeclareWithOid":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"DeclareWithOid":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"DeclareWithOid":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"DeclareWithName":5})", "invalid type: integer `5`, expected a string"},
      {R"({"Custom":["t"]})", "invalid length 1, expected struct PgCustomType with 2 elements"},
      {R"({"Custom":["t","Simple",1]})", "invalid length 3, expected fewer elements in array"},
      {R"({"Custom":{"name":"t"}})", "missing field `kind`"},
      {R"({"Custom":{"oid":1}})", "missing field `name`"},
      {R"({"Custom":"t"})", "invalid type: string \"t\", expected struct PgCustomType"},
      {R"({"DeclareArrayOf":["x"]})", "invalid length 1, expected struct PgArrayOf with 2 elements"},
      {R"({"DeclareArrayOf":{"elem_name":"x"}})", "missing field `name`"},
      {R"({"DeclareArrayOf":7})", "invalid type: integer `7`, expected struct PgArrayOf"},
      {R"({"Custom":{"name":"t","kind":"Weird"}})",
       "unknown variant `Weird`, expected one of `Simple`, `Pseudo`, `Domain`, `Composite`, `Array`, `Enum`, `Range`"},
      {R"({"Custom":{"name":"t","kind":"Domain"}})", "invalid type: unit variant, expected newtype variant"},
      {R"({"Custom":{"name":"t","kind":{"Simple":[]}}})", "invalid type: sequence, expected unit variant"},
      {R"({"Custom":{"name":"t","kind":{"Composite":[["a"]]}}})", "invalid length 1, expected a tuple of size 2"},
      {R"({"Custom":{"name":"t","kind":{"Composite":[["a","Int4","x"]]}}})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"Custom":{"name":"t","kind":{"Composite":["a"]}}})", "invalid type: string \"a\", expected a tuple of size 2"},
      {R"({"Custom":{"name":"t","kind":{"Composite":[[1,"Int4"]]}}})", "invalid type: integer `1`, expected a string"},
      {R"({"Custom":{"name":"t","kind":{"Enum":"a"}}})", "invalid type: string \"a\", expected a sequence"},
      {R"({"Custom":{"name":"t","kind":{"Enum":[1]}}})", "invalid type: integer `1`, expected a string"},
      {R"({"Custom":{"name":"t","kind":{"Domain":"int4"}}})", "unknown variant `int4`, expected one of " + kTypeVariants},
  };
  for (const Case& c : cases) {
    auto ty = read(c.input);
    // Stops at an input that was wrongly accepted, since error() below needs a failed result.
    ASSERT_FALSE(ty) << c.input;
    EXPECT_EQ(ty.error().display(), c.error) << c.input;
  }
}

TEST(PgTypeInfoJson, DeeplyNestedInputFailsInsteadOfExhaustingTheStack) {
  // Builds the given number of domains around "Int4". One level opens three objects, the type, its
  // record and its kind, hence the three closing braces per level.
  auto nest = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += R"({"Custom":{"name":"d","kind":{"Domain":)";
    s += R"("Int4")";
    for (int i = 0; i < levels; ++i) s += "}}}";
    return s;
  };
  // 63 domains plus the innermost "Int4" make 64 levels, exactly the limit, so this must still
  // succeed.
  EXPECT_TRUE(read(nest(63)));
  // Far beyond the limit, so the reader has to give up at level 65 and not follow the input down.
  // The message names the limit and not the depth of the input.
  auto deep = read(nest(10000));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().display(), "type description nested deeper than 64 levels");
}

TEST(PgColumnJson, Forms) {
  // A case without an error text is expected to succeed; the ordinal is compared just for those.
  struct Case {
    std::string input;
    std::optional<std::string> error;
    std::size_t ordinal = 0;
  };
  // The object may list its keys in any order and hold unknown ones; the array form must have
  // exactly three elements. A value of 1.0 is refused for the ordinal although it is a whole
  // number, because it is written as floating point.
  const Case cases[] = {
      {R"({"ordinal":0,"name":"id","type_info":"Int4"})", std::nullopt, 0},
      {R"([7,"id","Int4"])", std::nullopt, 7},
      {R"({"type_info":"Int4","table_oid":5,"name":"id","ordinal":3})", std::nullopt, 3},
      {R"({"ordinal":0,"name":"id"})", "missing field `type_info`"},
      {R"([0,"id"])", "invalid length 2, expected struct PgColumn with 3 elements"},
      {R"([0,"id","Int4",1])", "invalid length 4, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected struct PgColumn"},
      {R"({"ordinal":-1,"name":"id","type_info":"Int4"})", "invalid value: integer `-1`, expected usize"},
      {R"({"ordinal":1.0,"name":"id","type_info":"Int4"})", "invalid type: floating point `1.0`, expected usize"},
  };
  for (const Case& c : cases) {
    auto column = JsonForm<PgColumn>::from_json(json::Value::parse(c.input));
    if (c.error) {
      ASSERT_FALSE(column) << c.input;
      EXPECT_EQ(column.error().display(), *c.error);
      // Skips the checks below, which dereference a column that a failed read doesn't hold.
      continue;
    }
    ASSERT_TRUE(column) << c.input << ": " << column.error().display();
    EXPECT_EQ(column->ordinal(), c.ordinal);
    EXPECT_EQ(column->name(), "id");
    EXPECT_EQ(column->type_info().pg_type().tag(), Tag::Int4);
    // Holds for the input with "table_oid":5 as well: the key is ignored and not stored.
    EXPECT_FALSE(column->table_oid());
    EXPECT_FALSE(column->attribute_number());
  }
}

TEST(PgDescribeJson, RoundTripsThroughTheCoreRecord) {
  Describe<Postgres> d;
  // The first column carries a table OID and an attribute number so that the check after the round
  // trip can show the table OID being dropped. The second has a nested custom type, which passes
  // through the type reader from within the describe record.
  d.columns.emplace_back(0, UStr(std::string("id")), Tag::Int4, Oid(16384), 1);
  d.columns.emplace_back(1, UStr(std::string("p")), nested_domain());
  // The left alternative holds a list of types, written under "Left". The three entries cover a
  // built-in, an array declaration and a declaration by OID, which must stay as declared and not
  // turn into "Text".
  d.parameters = Describe<Postgres>::Parameters::left(
      {PgTypeInfo(Tag::Text), PgTypeInfo::array_of("hstore"), PgType::declare_with_oid(Oid(25))});
  // An unknown nullability is distinct from false: it is written as null and has to keep its
  // place, since the list is read by position.
  d.nullable = {false, std::nullopt};
  std::string text = d.to_json().dump();
  EXPECT_EQ(text,
            R"({"columns":[{"ordinal":0,"name":"id","type_info":"Int4"},{"ordinal":1,"name":"p","type_info":)"
            R"({"Custom":{"name":"pair_domain","kind":{"Domain":{"Custom":{"name":"pair","kind":{"Composite":)"
            R"([["code","Int4"],["mood",{"Custom":{"name":"mood","kind":{"Enum":["sad","ok"]}}}]]}}}}}}}],)"
            R"("parameters":{"Left":["Text",{"DeclareArrayOf":{"elem_name":"hstore","name":"hstore[]"}},)"
            R"({"DeclareWithOid":25}]},"nullable":[false,null]})");
  auto back = Describe<Postgres>::from_json(json::Value::parse(text));
  ASSERT_TRUE(back) << back.error().display();
  // Writing the result again and comparing the text checks columns, parameters and nullability in
  // one step, without relying on the loose equality of types.
  EXPECT_EQ(back->to_json().dump(), text);
  EXPECT_FALSE(back->columns[0].table_oid());
  // The domain was built with OID 70003, which the JSON doesn't carry.
  EXPECT_EQ(back->columns[1].type_info().try_oid(), Oid(0));
}

}  // namespace
}  // namespace vorn::postgres
