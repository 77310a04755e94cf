#include "vorn/sqlite/statement.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "testing/sqlite_testing.h"
#include "vorn/sqlite/execute.h"

namespace vorn::sqlite {
namespace {

using testing::open_url;
using testing::TempDir;

class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::run_sql(path_, "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, note TEXT, "
                            "odd WIDGET, flag BOOLEAN);");
  }
  StatementHandle prepare(const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(conn_.as_ptr(), sql, -1, &raw, nullptr) != SQLITE_OK || raw == nullptr)
      throw std::runtime_error(sqlite3_errmsg(conn_.as_ptr()));
    return StatementHandle(raw);
  }
  TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "t.db";
  ConnectionState conn_ = (testing::run_sql(path_, ""), open_url("sqlite://" + path_.string()));
};

TEST_F(StatementTest, DeclaredTypesAndNullability) {
  StatementHandle s = prepare("SELECT id, name, note, odd, flag, 1, name || 'x' FROM t");
  ASSERT_EQ(s.column_count(), 7u);
  const std::optional<DataType> declared[] = {DataType::Integer, DataType::Text, DataType::Text, std::nullopt,
                                              DataType::Bool,    std::nullopt,   std::nullopt};
  // The metadata does not count INTEGER PRIMARY KEY as NOT NULL.
  const std::optional<bool> nullable[] = {true, false, true, true, true, std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(s.column_decltype(i), declared[i]) << i;
    auto n = s.column_nullable(i);
    ASSERT_TRUE(n) << i;
    EXPECT_EQ(*n, nullable[i]) << i;
    EXPECT_EQ(s.column_type_info(i).value(), DataType::Null) << i;  // not stepped yet
  }
  EXPECT_EQ(s.column_name(5).value(), "1");
  EXPECT_TRUE(s.read_only());
}

TEST_F(StatementTest, TableValuedFunctionColumnsHaveNoMetadata) {
  StatementHandle s = prepare("SELECT j.key, t.name, p.name FROM t, json_each('[1]') AS j, pragma_table_info('t') p");
  for (std::size_t i : {0u, 2u}) {
    auto n = s.column_nullable(i);
    ASSERT_TRUE(n) << i << ": " << n.error().display();
    EXPECT_EQ(*n, std::nullopt) << i;
  }
  EXPECT_EQ(s.column_nullable(1).value(), false);
}

TEST_F(StatementTest, ParameterNamesAndCounts) {
  StatementHandle s = prepare("SELECT ?, ?5, :name, $name, @at");
  EXPECT_EQ(s.bind_parameter_count(), 8u);
  EXPECT_EQ(s.bind_parameter_name(1), std::nullopt);
  EXPECT_EQ(s.bind_parameter_name(2), std::nullopt);  // below ?5, unnamed
  EXPECT_EQ(s.bind_parameter_name(5), "?5");
  EXPECT_EQ(s.bind_parameter_name(6), ":name");
  EXPECT_EQ(s.bind_parameter_name(7), "$name");
  EXPECT_EQ(s.bind_parameter_name(8), "@at");
}

TEST_F(StatementTest, StatementWithoutColumnsIsDoneAtOnce) {
  StatementHandle s = prepare("INSERT INTO t (name) VALUES ('a')");
  EXPECT_EQ(s.column_count(), 0u);
  EXPECT_FALSE(s.read_only());
  EXPECT_EQ(s.step().value(), false);
  EXPECT_EQ(s.changes(), 1u);
}

TEST_F(StatementTest, FailedStepReportsTheConstraintAndFinalizesQuietly) {
  StatementHandle s = prepare("INSERT INTO t (id, name) VALUES (1, NULL)");
  auto r = s.step();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().extended_code(), SQLITE_CONSTRAINT_NOTNULL);
  EXPECT_EQ(r.error().display(), "(code: 1299) NOT NULL constraint failed: t.name");
}

// Invalid UTF-8 in a column name comes back replaced, never as broken bytes.
TEST(StatementHandle, InvalidUtf8ColumnNamesAreReplaced) {
  TempDir dir;
  auto path = dir.path() / "u.db";
  testing::run_sql(path, "CREATE TABLE t (\"a\xFF\" INTEGER, \"b\xE2\x82\" \"TE\xFFXT\")");
  ConnectionState conn = open_url("sqlite://" + path.string());
  VirtualStatement* vs = conn.statements.get("SELECT * FROM t", false).value();
  auto p = vs->prepare_next(conn.as_ptr()).value();
  ASSERT_TRUE(p);
  EXPECT_EQ((*p->columns)[0].name(), "a\xEF\xBF\xBD");
  EXPECT_EQ((*p->columns)[1].name(), "b\xEF\xBF\xBD");
  EXPECT_EQ(p->handle->column_decltype(1), std::nullopt);
  EXPECT_EQ((*p->columns)[1].type_info(), SqliteTypeInfo(DataType::Null));
}

// Two connections on one shared cache: the reader meets the writer's table lock, waits for the
// unlock notification and then sees the committed row.
TEST(UnlockNotify, ReaderWaitsForTheWritersCommit) {
  TempDir dir;
  auto path = dir.path() / "shared.db";
  testing::run_sql(path, "CREATE TABLE t (x)");
  std::string url = "sqlite://" + path.string() + "?cache=shared";
  ConnectionState writer = open_url(url);
  ConnectionState reader = open_url(url);

  std::promise<void> locked;
  std::atomic<bool> committed{false};
  std::thread holder([&] {
    auto begin = execute::iter(writer, "BEGIN; INSERT INTO t VALUES (42)", std::nullopt, false);
    if (!begin || !(*begin)->finish()) throw std::runtime_error("writer failed");
    begin->reset();
    locked.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    committed = true;
    auto commit = execute::iter(writer, "COMMIT", std::nullopt, false);
    if (!commit || !(*commit)->finish()) throw std::runtime_error("commit failed");
  });
  locked.get_future().wait();

  sqlite3_stmt* raw = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(reader.as_ptr(), "SELECT x FROM t", -1, &raw, nullptr), SQLITE_OK);
  StatementHandle select(raw);
  auto row = select.step();
  bool after_commit = committed;
  holder.join();
  ASSERT_TRUE(row) << row.error().display();
  EXPECT_TRUE(*row);
  EXPECT_TRUE(after_commit);
  EXPECT_EQ(sqlite3_column_int(raw, 0), 42);
}

TEST(VirtualStatement, SplitsTrimsAndNamesColumns) {
  ConnectionState conn = open_url("sqlite::memory:");
  auto vs = VirtualStatement::create("\u3000\n SELECT 1 AS a, 2 AS a;; -- c\n /* d */ ;SELECT 3 -- end\n\u2029", false);
  ASSERT_TRUE(vs);
  EXPECT_TRUE(vs->tail().starts_with("SELECT 1"));
  EXPECT_TRUE(vs->tail().ends_with("-- end"));
  auto first = vs->prepare_next(conn.as_ptr()).value();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->columns->size(), 2u);
  EXPECT_EQ(first->column_names->at(UStr::from_static("a")), 1u);
  auto second = vs->prepare_next(conn.as_ptr()).value();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->handle->sql(), "SELECT 3 -- end");
  EXPECT_FALSE(vs->prepare_next(conn.as_ptr()).value());
  EXPECT_EQ(vs->prepared_count(), 2u);
  ASSERT_TRUE(vs->reset());
  EXPECT_FALSE(vs->current());
  EXPECT_EQ(vs->prepare_next(conn.as_ptr()).value()->handle->sql(), "SELECT 1 AS a, 2 AS a;");
  EXPECT_EQ(vs->prepared_count(), 2u);  // not prepared again
}

// SQLite's text of a statement starts where its preparation started: empty statements and
// comments before it would put "EXPLAIN" in front of a semicolon.
TEST(VirtualStatement, EmptyStatementsStayOutOfTheStatementsText) {
  ConnectionState conn = open_url("sqlite::memory:");
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"SELECT 1;;SELECT 2", {"SELECT 1;", "SELECT 2"}},
      {";; /* a; */ -- b;\n ; SELECT 1 /* c */; /* d", {"SELECT 1 /* c */;"}},
      {"SELECT ';--' AS x; -- y", {"SELECT ';--' AS x;"}},
      {"/* unterminated", {}},
      {"--\n;\r\f\t;", {}},
  };
  for (const auto& [text, want] : cases) {
    auto vs = VirtualStatement::create(text, false).value();
    std::vector<std::string> got;
    while (auto p = vs.prepare_next(conn.as_ptr()).value()) got.emplace_back(p->handle->sql());
    EXPECT_EQ(got, want) << text;
    for (const std::string& sql : got) {
      sqlite3_stmt* explain = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(conn.as_ptr(), ("EXPLAIN " + sql).c_str(), -1, &explain, nullptr), SQLITE_OK) << sql;
      sqlite3_finalize(explain);
    }
  }
}

}  // namespace
}  // namespace vorn::sqlite
