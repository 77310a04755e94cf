/*
 * Drives ExecuteIter over in-memory databases and compares the exact sequence of items it yields.
 * The run helper turns rows, summaries and errors into strings, so each expectation shows order as
 * well as content. The cases cover empty input, several statements in one text, errors partway,
 * arguments shared between statements, and the release of the connection when an iterator is
 * dropped.
 */
#include "vorn/sqlite/execute.h"

#include <gtest/gtest.h>

#include "testing/sqlite_testing.h"
#include "vorn/core/bug.h"

namespace vorn::sqlite {
namespace {

using testing::open_url;

// The items of one run as text: "row(v1,v2)" for a row (values read as integers or texts),
// "done(changes,rowid)" for a summary, "error: ..." for a failure.
std::vector<std::string> run(ConnectionState& conn, std::string_view sql, std::optional<SqliteArguments> args = {}) {
  std::vector<std::string> out;
  auto iter = execute::iter(conn, sql, std::move(args), false);
  if (!iter) return {"error: " + iter.error().display()};
  while (true) {
    auto item = (*iter)->next();
    if (!item) {
      out.push_back("error: " + item.error().display());
      return out;
    }
    // An empty optional inside a successful result is the normal end; a failed result was handled
    // above and also stops the run.
    if (!*item) return out;
    if (const auto* done = std::get_if<SqliteQueryResult>(&**item)) {
      out.push_back(fmt::format("done({},{})", done->rows_affected(), done->last_insert_rowid()));
      continue;
    }
    const auto& row = std::get<SqliteRow>(**item);
    std::string text = "row(";
    for (std::size_t i = 0; i < row.len(); ++i) {
      auto v = row.try_get_raw(i).value();
      if (i) text += ",";
      // Reads integers as text too, since SQLite converts on request: 1 gives "1".
      text += v.is_null() ? std::string("NULL") : std::string(v.text().value());
    }
    out.push_back(text + ")");
  }
}

using Items = std::vector<std::string>;

TEST(ExecuteIter, RowsThenOneSummaryPerStatement) {
  ConnectionState conn = open_url("sqlite::memory:");
  EXPECT_EQ(run(conn, ""), Items{});
  EXPECT_EQ(run(conn, " \n\t "), Items{});
  EXPECT_EQ(run(conn, ";;  -- only a comment"), Items{});
  EXPECT_EQ(run(conn, "SELECT 1; SELECT 2"), (Items{"row(1)", "done(0,0)", "row(2)", "done(0,0)"}));
  EXPECT_EQ(run(conn, SqliteConnectOptions().pragma_string()), Items{"done(0,0)"});
  // The comment after the last statement adds no item. done(2,2) means two rows inserted, the last
  // with rowid 2.
  EXPECT_EQ(run(conn, "CREATE TABLE t (id INTEGER PRIMARY KEY, v); INSERT INTO t (v) VALUES ('a'), ('b') -- tail"),
            (Items{"done(0,0)", "done(2,2)"}));
  // The RETURNING row comes before the summary, because the statement completes only on a later
  // step.
  EXPECT_EQ(run(conn, "INSERT INTO t (v) VALUES ('c') RETURNING id, v"), (Items{"row(3,c)", "done(1,3)"}));
  // A SELECT leaves the connection's counters alone, so both summaries repeat the 1 and 3 of the
  // INSERT before.
  EXPECT_EQ(run(conn, "SELECT v FROM t ORDER BY id; SELECT count(*) FROM t"),
            (Items{"row(a)", "row(b)", "row(c)", "done(1,3)", "row(3)", "done(1,3)"}));
}

TEST(ExecuteIter, ASecondStatementsErrorComesAfterTheFirstHasRun) {
  ConnectionState conn = open_url("sqlite::memory:");
  EXPECT_EQ(run(conn, "CREATE TABLE t (x); INSERT INTO t VALUES (1); SELEC 2; INSERT INTO t VALUES (2)"),
            (Items{"done(0,0)", "done(1,1)",
                   "error: error returned from database: (code: 1) near \"SELEC\": syntax error"}));
  // A count of 1 shows that the first INSERT took effect and that the one after the syntax error
  // never ran.
  EXPECT_EQ(run(conn, "SELECT count(*) FROM t"), (Items{"row(1)", "done(1,1)"}));
  auto iter = execute::iter(conn, "SELECT 1; SELECT * FROM missing", std::nullopt, false).value();
  // finish discards the row and summary of the first SELECT, then returns the second statement's
  // error.
  auto finished = iter->finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().display(), "error returned from database: (code: 1) no such table: missing");
}

TEST(ExecuteIter, ArgumentsAreSharedAcrossStatements) {
  ConnectionState conn = open_url("sqlite::memory:");
  SqliteArguments args;
  // The values are 10, 20, 30 and 40. The first statement uses two; in the second, ?1 reads 10
  // again without advancing, and ? takes 30, which leaves 40 for the third.
  for (int i = 1; i <= 4; ++i) args.values.push_back({std::int64_t{i * 10}});
  // Anonymous parameters continue where the previous statement stopped; ?1 is absolute.
  EXPECT_EQ(run(conn, "SELECT ?, ?; SELECT ?1, ?; SELECT ?", args),
            (Items{"row(10,20)", "done(0,0)", "row(10,30)", "done(0,0)", "row(40)", "done(0,0)"}));
}

TEST(ExecuteIter, DroppingMidwayLeavesNoRunningStatement) {
  ConnectionState conn = open_url("sqlite::memory:");
  ASSERT_EQ(run(conn, "CREATE TABLE t (x); INSERT INTO t VALUES (1), (2)").size(), 2u);
  {
    auto iter = execute::iter(conn, "SELECT x FROM t", std::nullopt, false).value();
    // Reads one of the two rows, so the iterator is destroyed with its scan still open.
    ASSERT_TRUE(iter->next().value());
  }
  // The prepared statement still belongs to the connection; 0 says it was reset and is no longer
  // mid-run.
  EXPECT_EQ(sqlite3_stmt_busy(sqlite3_next_stmt(conn.as_ptr(), nullptr)), 0);
  // A running read would make this DROP fail with "database table is locked".
  EXPECT_EQ(run(conn, "DROP TABLE t"), Items{"done(2,2)"});
}

TEST(ExecuteIter, ASecondIteratorWhileTheFirstLivesIsABug) {
  ConnectionState conn = open_url("sqlite::memory:");
  // Never stepped: the iterator's existence alone is enough to block a second one.
  auto first = execute::iter(conn, "SELECT 1", std::nullopt, false).value();
  EXPECT_THROW((void)execute::iter(conn, "SELECT 2", std::nullopt, false), InternalBug);
  // Destroying the first iterator clears the borrowed flag, so the same query now runs.
  first.reset();
  EXPECT_EQ(run(conn, "SELECT 2"), (Items{"row(2)", "done(0,0)"}));
}

}  // namespace
}  // namespace vorn::sqlite
