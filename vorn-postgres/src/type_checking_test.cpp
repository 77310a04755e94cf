/*
 * Checks the type mapping against a golden file and pins down two cases that are easy to break.
 * The golden test writes one line for each built-in and for a fixed list of custom and declared
 * types, then compares the whole text at once, so the order of the cases is part of the expected
 * result. The other tests cover a text with a line feed in it and types declared by an OID without
 * a row.
 */
#include "vorn/postgres/type_checking.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/pg_types.h"

#include "vorn/core/json_reader.h"
#include "vorn/postgres/type_info.h"

namespace vorn::postgres {
namespace {

using namespace testing;

using Tag = PgType::Tag;
using Table = TypeChecking<Postgres>;


// Built-ins come first, in tag order, followed by the hand-written cases. Adding, moving or
// relabelling a case changes the output and needs the same change in the golden file.
std::vector<std::pair<std::string, PgTypeInfo>> cases() {
  std::vector<std::pair<std::string, PgTypeInfo>> out;
  for (std::size_t i = 0; i < PgType::kBuiltinCount; ++i) {
    // The cast relies on the built-in tags being numbered from 0 without gaps, as the table of
    // built-ins does.
    PgTypeInfo ty = static_cast<Tag>(i);
    out.emplace_back("builtin " + ty.pg_type().debug(), ty);
  }
  // Two types that both have an OID compare by OID alone, so these high numbers keep the custom
  // types apart from the built-ins even where a name such as point is shared.
  PgTypeInfo citext = custom(90001, "citext", PgTypeKind::simple());
  PgTypeInfo hstore = custom(90008, "hstore", PgTypeKind::simple());
  auto labels = std::make_shared<const PgEnumLabels>(PgEnumLabels{"sad", "ok"});
  auto fields = std::make_shared<const PgCompositeFields>(PgCompositeFields{{"a", Tag::Int4}});
  std::pair<std::string, PgTypeInfo> more[] = {
      {"custom citext", citext},
      {"custom array of citext", custom(90002, "_citext", PgTypeKind::array(citext))},
      {"custom enum", custom(90003, "mood", PgTypeKind::enumeration(labels))},
      {"custom composite", custom(90004, "pair", PgTypeKind::composite(fields))},
      {"custom domain over INT4", custom(90005, "level", PgTypeKind::domain(Tag::Int4))},
      {"custom range over INT4", custom(90006, "int4_span", PgTypeKind::range(Tag::Int4))},
      {"custom range over NUMERIC", custom(90007, "num_span", PgTypeKind::range(Tag::Numeric))},
      {"custom hstore", hstore},
      {"custom array of hstore", custom(90009, "_hstore", PgTypeKind::array(hstore))},
      {"custom point", custom(90010, "point", PgTypeKind::simple())},
      {"with_name int4", named("int4")},
      {"with_name \"INT4\"", named("\"INT4\"")},
      {"with_name _int4", named("_int4")},
      {"with_name int4[]", named("int4[]")},
      {"with_name citext", named("citext")},
      {"with_name _text", named("_text")},
      {"with_name point", named("point")},
      {"with_name DATE", named("DATE")},
      {"with_name geometry", named("geometry")},
      {"array_of int4", PgTypeInfo::array_of("int4")},
      {"array_of hstore", PgTypeInfo::array_of("hstore")},
      {"array_of citext", PgTypeInfo::array_of("citext")},
      {"declare_with_oid 23", by_oid(23)},
      {"declare_with_oid 19", by_oid(19)},
      {"declare_with_oid 600", by_oid(600)},
      {"declare_with_oid 114", by_oid(114)},
      {"declare_with_oid 1006", by_oid(1006)},
      {"declare_with_oid 0", by_oid(0)},
  };
  for (auto& c : more) out.push_back(std::move(c));
  return out;
}

// JSON quoting escapes the line feed in the timetz text, which keeps every case on one line, and
// it tells a missing text, a bare -, from any real one.
std::string quoted(std::optional<std::string_view> text) {
  return text ? json::Value(std::string(*text)).dump() : "-";
}

TEST(PgTypeChecking, AnswersMatchTheGoldenFile) {
  std::ostringstream actual;
  actual << "# label | parameter text | result text | feature (JSON strings, - for none)\n";
  for (const auto& [label, ty] : cases())
    actual << label << " | " << quoted(Table::param_type_for_id(ty)) << " | " << quoted(Table::return_type_for_id(ty))
           << " | " << quoted(Table::get_feature_gate(ty)) << "\n";
  // The path is relative, so the result depends on the working directory; the assertion below says
  // where to run from.
  std::ifstream file("src/testdata/type_checking.golden");
  ASSERT_TRUE(file) << "golden file not found; run from vorn-postgres";
  std::stringstream expected;
  expected << file.rdbuf();
  EXPECT_EQ(actual.str(), expected.str());
}

TEST(PgTypeChecking, Row28TextHoldsALineFeed) {
  std::optional<std::string_view> text = Table::param_type_for_id(Tag::Timetz);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "vorn::postgres::types::PgTimeTz<vorn::types::calendar::LocalTime,\nvorn::types::calendar::FixedZone>");
  // This row was given a single text, so parameter and result must agree, line feed included.
  EXPECT_EQ(Table::return_type_for_id(Tag::Timetz), text);
}

// A type declared by an OID that no row has equals every row type declared by name; it must not
// select the first of them (the ltree row) but have no mapping.
TEST(PgTypeChecking, DeclaredOidWithoutRowHasNoMappingInsteadOfLtree) {
  // Covers both ways to have no mapping: 114 is the built-in json, which has no row, while 0 and
  // 99999 are not built-in OIDs.
  for (std::uint32_t oid : {0u, 1006u, 114u, 99999u}) {
    SCOPED_TRACE(oid);
    EXPECT_EQ(Table::param_type_for_id(by_oid(oid)), std::nullopt);
    EXPECT_EQ(Table::return_type_for_id(by_oid(oid)), std::nullopt);
  }
  // The equality rule itself is unchanged.
  EXPECT_TRUE(by_oid(1006) == PgTypeInfo::with_name("ltree"));
  // OIDs of built-ins with a row still find it, including rows past the named ones.
  EXPECT_EQ(Table::return_type_for_id(by_oid(23)), "i32");
  // 1083 is time and 3905 is the array of int4range, so the lookup must get beyond the early rows.
  EXPECT_EQ(Table::return_type_for_id(by_oid(1083)), "vorn::types::calendar::LocalTime");
  EXPECT_EQ(Table::return_type_for_id(by_oid(3905)), "Vec<vorn::postgres::types::PgRange<i32>>");
}

}  // namespace
}  // namespace vorn::postgres
