#include "vorn/sqlite/describe.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "testing/sqlite_testing.h"
#include "testing/log_capture.h"
#include "vorn/core/json_reader.h"
#include "vorn/sqlite/explain.h"

namespace vorn::sqlite {
namespace {

using testing::TempDir;

constexpr const char* kSchema = R"(
  CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT NOT NULL, email VARCHAR(80), score REAL,
                      born DATE, odd WIDGET, raw);
  CREATE TABLE empty (x);
  CREATE VIEW named AS SELECT id, name, email FROM users;
  INSERT INTO users (name, raw) VALUES ('ann', 5);
)";

class DescribeTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::run_sql(path_, kSchema); }
  // "name:Type:nullable" per column, then "params=N".
  std::string describe(std::string_view sql) {
    auto d = describe_blocking(sql, "sqlite://" + path_.string());
    if (!d) return "error: " + d.error().display();
    std::string out;
    for (std::size_t i = 0; i < d->columns.size(); ++i) {
      const SqliteColumn& c = d->columns[i];
      std::optional<bool> n = d->get_nullable(i);
      out += fmt::format("{}#{}:{}:{} ", c.name(), c.ordinal(), variant_name(c.type_info().data_type()),
                         n ? (*n ? "null" : "notnull") : "?");
    }
    return out + fmt::format("params={}", *d->parameters->as_right());
  }
  TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "fixture.db";
};

TEST_F(DescribeTest, TypesAndNullability) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT id, name, email, score, born, odd, raw FROM users WHERE id = ?",
       "id#0:Integer:notnull name#1:Text:notnull email#2:Text:null score#3:Float:null born#4:Date:null "
       "odd#5:Null:null raw#6:Null:null params=1"},
      // No declared type: the first row's value decides.
      {"SELECT raw, odd FROM users", "raw#0:Integer:null odd#1:Null:null params=0"},
      {"SELECT id, name FROM named", "id#0:Integer:notnull name#1:Text:notnull params=0"},
      // Nullability of expressions from the bytecode analysis.
      {"SELECT 1", "1#0:Integer:notnull params=0"},
      {"SELECT u.name, e.x FROM users u LEFT JOIN empty e ON e.x = u.id", "name#0:Text:notnull x#1:Null:null params=0"},
      {"SELECT x FROM empty", "x#0:Null:null params=0"},
      {"INSERT INTO users (name) VALUES (?) RETURNING id, name || '!' AS loud",
       "id#0:Integer:notnull loud#1:Text:notnull params=1"},
      {"SELECT ?1, ?2; SELECT name AS n, ? FROM users",
       "?1#0:Null:null ?2#1:Null:null n#0:Text:notnull ?#1:Null:null params=3"},
      {"INSERT INTO users (name) VALUES (?); UPDATE users SET score = ? WHERE id = ?", "params=3"},
      {"", "params=0"},
      {"  -- nothing\n ; ", "params=0"},
      {"SELECT nope FROM users", "error: error returned from database: (code: 1) no such column: nope"},
      // Parameter 0 does not exist: SQLite refuses ?0 itself ($0 is refused when binding).
      {"SELECT ?0", "error: error returned from database: (code: 1) variable number must be between ?1 and ?32766"},
      {"SELECT $0", "$0#0:Null:null params=1"},
  };
  for (auto [sql, want] : cases) EXPECT_EQ(describe(sql), want) << sql;
}

TEST_F(DescribeTest, DataModifyingStatementsAreNeverStepped) {
  // The type of a computed column then comes from the analysis.
  ASSERT_EQ(describe("DELETE FROM users RETURNING name || ''"), "name || ''#0:Text:notnull params=0");
  ASSERT_EQ(describe("INSERT INTO empty VALUES (1) RETURNING x + 1"), "x + 1#0:Integer:notnull params=0");
  // The read-only probe of the first row sees the row the DELETE would have removed.
  EXPECT_EQ(describe("SELECT raw FROM users"), "raw#0:Integer:null params=0");
  EXPECT_EQ(describe("SELECT x + 0 FROM empty"), "x + 0#0:Integer:null params=0");
}

// The probing step is cut short by its deadline or by the length of a value it computes; the
// describe then takes what the analysis knows.
TEST_F(DescribeTest, TheProbingStepIsBoundedInTimeAndWork) {
  const char* cases[] = {
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c",
      "SELECT count(*) FROM users, (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c)",
      "SELECT length(randomblob(300000000))",
      "SELECT length(hex(zeroblob(200000000)))",
  };
  ConnectionState conn = testing::open_url("sqlite://" + path_.string());
  for (const char* sql : cases) {
    SCOPED_TRACE(sql);
    sqlite3_int64 used = sqlite3_memory_used();
    sqlite3_memory_highwater(1);
    auto start = std::chrono::steady_clock::now();
    auto d = describe_blocking(sql, "sqlite://" + path_.string());
    // The instruction count ends each step; its 1 s safety deadline is for slow instructions only.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_LT(sqlite3_memory_highwater(0) - used, 32 << 20);
    ASSERT_TRUE(d) << d.error().display();
    auto analysed = connection::explain::explain(conn, sql);
    ASSERT_TRUE(analysed) << analysed.error().display();
    ASSERT_EQ(d->columns.size(), 1u);
    // An analysis that found no result row knows nothing.
    bool known = !analysed->types.empty();
    EXPECT_EQ(d->columns[0].type_info(), known ? analysed->types[0] : SqliteTypeInfo(DataType::Null));
    EXPECT_EQ(d->get_nullable(0), known ? analysed->nullable[0] : std::nullopt);
  }
}

// The length bound never cuts a value read from the database, however long.
TEST_F(DescribeTest, TheProbingStepReadsStoredValuesLongerThanItsComputedBound) {
  testing::run_sql(path_, "CREATE TABLE big (x); INSERT INTO big VALUES (zeroblob(12 << 20));");
  EXPECT_EQ(describe("SELECT x, length(x) FROM big"), "x#0:Blob:null length(x)#1:Integer:null params=0");
  // The bounds end with the step: the describe after it reads the same.
  EXPECT_EQ(describe("SELECT x FROM big; SELECT raw FROM users"), "x#0:Blob:null raw#0:Integer:null params=0");
}

// A describe on a caller's connection leaves the caller's progress handler and a lower length
// limit of its own as they were, and the step keeps that lower limit.
TEST_F(DescribeTest, TheProbingStepGivesBackTheConnectionsOwnBounds) {
  ConnectionState conn = testing::open_url("sqlite://" + path_.string());
  int calls = 0;
  conn.set_progress_handler(1, [&calls] { return ++calls, false; });
  sqlite3_limit(conn.as_ptr(), SQLITE_LIMIT_LENGTH, 1000);
  auto d = connection::describe::describe(conn, "SELECT length(hex(zeroblob(600)))");
  ASSERT_TRUE(d) << d.error().display();
  EXPECT_EQ(sqlite3_limit(conn.as_ptr(), SQLITE_LIMIT_LENGTH, -1), 1000);
  calls = 0;
  auto after = connection::describe::describe(conn, "SELECT raw FROM users");
  ASSERT_TRUE(after) << after.error().display();
  EXPECT_GT(calls, 0);
}

TEST(Describe, InMemoryDatabase) {
  auto d = describe_blocking("PRAGMA foreign_keys", "sqlite::memory:");
  ASSERT_TRUE(d) << d.error().display();
  ASSERT_EQ(d->columns.size(), 1u);
  EXPECT_EQ(d->columns[0].type_info(), SqliteTypeInfo(DataType::Integer));  // stepped: the row holds 1
}

TEST_F(DescribeTest, FailuresBeforeAndWhileOpening) {
  EXPECT_EQ(describe_blocking("SELECT 1", "sqlite://x.db?mode=bogus").error().display(),
            "error with configuration: unknown value \"bogus\" for `mode`");
  auto missing = dir_.path() / "missing.db";
  auto d = describe_blocking("SELECT 1", "sqlite://" + missing.string());
  ASSERT_FALSE(d);
  EXPECT_NE(d.error().as<Error::Database>(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(DescribeTest, AFailedAnalysisIsLoggedAtDebug) {
  log::IsolatedFacades isolated;
  // Statements that cannot be explained again: EXPLAIN EXPLAIN is a syntax error.
  {
    // Without a collector the event reaches the plain facade, the field after the message.
    auto logger = std::make_shared<log::CaptureLogger>(log::LevelFilter::Debug, "vorn_sqlite::connection::describe");
    log::ScopedLogger scope(logger, log::LevelFilter::Debug);
    EXPECT_EQ(describe("EXPLAIN SELECT name FROM users").substr(0, 14), "addr#0:Integer");
    auto records = logger->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::Debug);
    EXPECT_TRUE(records[0].text.starts_with("describe: explain introspection failed error=\"")) << records[0].text;
  }
  auto collector =
      std::make_shared<trace::CaptureCollector>(log::LevelFilter::Debug, "vorn_sqlite::connection::describe");
  trace::set_global_default(collector);
  EXPECT_EQ(describe("EXPLAIN SELECT 1; SELECT 1; EXPLAIN SELECT name FROM users").substr(0, 14), "addr#0:Integer");
  auto events = collector->events();
  ASSERT_EQ(events.size(), 2u);  // one per statement whose analysis failed
  EXPECT_EQ(events[0].target, "vorn_sqlite::connection::describe");
  ASSERT_EQ(events[0].fields.size(), 2u);
  EXPECT_EQ(events[0].fields[1].first, "error");
  EXPECT_NE(std::get_if<std::string>(&events[0].fields[1].second), nullptr);
}

// Names SQLite hands back unvalidated reach the record replaced, never as broken bytes.
TEST_F(DescribeTest, InvalidUtf8InNamesAndDeclaredTypes) {
  testing::run_sql(path_, "CREATE TABLE bad (\"c\xFF\" \"INT\xFF\", \"d\xC3\" TEXT)");
  EXPECT_EQ(describe("SELECT * FROM bad"), "c\xEF\xBF\xBD#0:Integer:null d\xEF\xBF\xBD#1:Text:null params=0");
  auto d = describe_blocking("SELECT * FROM bad", "sqlite://" + path_.string());
  ASSERT_TRUE(d);
  EXPECT_NO_THROW((void)d->to_json().dump());
}

}  // namespace
}  // namespace vorn::sqlite
