/*
 * Checks argument binding on real SQLite statements by reading back their SQL with the bound
 * values in place. A table of small statements over integer arguments compares the count of
 * anonymous parameters taken and the expanded text, or else the error. A second test binds one
 * value of each kind an argument can hold. No statement is stepped, as binding alone is enough for
 * the expansion.
 */
#include "vorn/sqlite/arguments.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "testing/sqlite_testing.h"

namespace vorn::sqlite {
namespace {

using testing::open_url;

struct BindCase {
  const char* sql;
  std::size_t values;  // arguments 1..n hold 10, 20, 30, ...
  std::size_t offset;
  std::variant<std::size_t, const char*> result;  // anonymous count taken, or the error text
  const char* expanded;                             // the SQL with the bound values in place
};

TEST(SqliteArguments, BindTable) {
  // In "?4, ?" the parameters get numbers 4 and 5, and SQLite counts five. Slots 1 to 3 take
  // arguments 1 to 3, then ?4 points past the three values and binding stops, which gives count 3
  // and NULL in both places.
  const BindCase cases[] = {
      {"SELECT ?, ?", 3, 0, 2u, "SELECT 10, 20"},
      {"SELECT ?", 3, 2, 1u, "SELECT 30"},
      {"SELECT ?3", 3, 0, 2u, "SELECT 30"},
      {"SELECT ?1", 3, 2, 0u, "SELECT 10"},
      {"SELECT $1, $1", 3, 0, 0u, "SELECT 10, 10"},
      {"SELECT $2x", 3, 0, 0u, "SELECT 20"},
      {"SELECT ?, ?", 1, 0, 2u, "SELECT 10, NULL"},
      {"SELECT ?4, ?", 3, 0, 3u, "SELECT NULL, NULL"},
      {"SELECT 1", 0, 0, 0u, "SELECT 1"},
      {"SELECT ?, $7", 3, 0, 1u, "SELECT 10, NULL"},
      {"SELECT :id", 3, 0, "unsupported SQL parameter format: :id (vorn_sqlite::arguments:99)", ""},
      {"SELECT @id", 3, 0, "unsupported SQL parameter format: @id (vorn_sqlite::arguments:99)", ""},
      {"SELECT $id", 3, 0, "parameters with non-integer names are not currently supported: id (vorn_sqlite::arguments:93)",
       ""},
      // Argument 0 does not exist: refused, never read before the list.
      {"SELECT $0", 3, 0, "parameter $0 names argument 0; arguments are numbered from 1 (vorn_sqlite::arguments:96)", ""},
      {"SELECT $00", 3, 0, "parameter $00 names argument 0; arguments are numbered from 1 (vorn_sqlite::arguments:96)",
       ""},
  };
  ConnectionState conn = open_url("sqlite::memory:");
  for (const BindCase& c : cases) {
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(conn.as_ptr(), c.sql, -1, &raw, nullptr), SQLITE_OK) << c.sql;
    // Owns the statement from here and finalizes it at the end of each pass, so raw is usable
    // until then and must not be finalized by hand.
    StatementHandle s(raw);
    SqliteArguments args;
    for (std::size_t i = 1; i <= c.values; ++i) args.values.push_back({std::int64_t(i * 10)});
    auto r = args.bind(s, c.offset);
    if (const auto* text = std::get_if<const char*>(&c.result)) {
      ASSERT_FALSE(r) << c.sql;
      EXPECT_EQ(r.error().display(), std::string("encountered unexpected or invalid data: ") + *text);
      continue;
    }
    ASSERT_TRUE(r) << c.sql << ": " << r.error().display();
    EXPECT_EQ(*r, std::get<std::size_t>(c.result)) << c.sql;
    // SQLite allocates this text and may return null. It is copied before sqlite3_free takes it
    // back.
    char* expanded = sqlite3_expanded_sql(raw);
    std::string text = expanded ? expanded : "";
    sqlite3_free(expanded);
    EXPECT_EQ(text, c.expanded) << c.sql;
  }
}

TEST(SqliteArguments, EachVariantBindsItsValue) {
  ConnectionState conn = open_url("sqlite::memory:");
  sqlite3_stmt* raw = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(conn.as_ptr(), "SELECT ?, ?, ?, ?, ?, ?", -1, &raw, nullptr), SQLITE_OK);
  StatementHandle s(raw);
  SqliteArguments args;
  // The last value, 1 << 40, does not fit in 32 bits, so it shows that an int64_t is bound at full
  // width.
  args.values = {{SqliteArgumentValue::Null{}}, {std::string("it's")},   {std::vector<std::uint8_t>{0xAB, 0x01}},
                 {1.5},                         {std::int32_t{-7}},      {std::int64_t{1} << 40}};
  ASSERT_EQ(args.bind(s, 0).value(), 6u);
  char* expanded = sqlite3_expanded_sql(raw);
  EXPECT_STREQ(expanded, "SELECT NULL, 'it''s', x'ab01', 1.5, -7, 1099511627776");
  sqlite3_free(expanded);
}

}  // namespace
}  // namespace vorn::sqlite
