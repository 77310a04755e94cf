/*
 * Runs the connection code against real SQLite databases, in temporary files and in memory. The
 * Establish tests go from a URL or options to an open connection and check what it may read, write
 * or create. The others look at statement reuse, eviction and callback lifetime, using SQLite's
 * own list of open statements and a shared_ptr's reference count to see what has been freed.
 */
#include "vorn/sqlite/connection.h"

#include <sqlite3.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "testing/sqlite_testing.h"
#include "vorn/sqlite/execute.h"

namespace vorn::sqlite {
namespace {

using testing::open_url;
using testing::TempDir;

// Null when the error is not a database error or does not hold a SqliteError. The result points
// into e, so e must outlive it.
const SqliteError* database_error(const Error& e) {
  const auto* db = e.as<Error::Database>();
  return db ? dynamic_cast<const SqliteError*>(db->error.get()) : nullptr;
}

TEST(Establish, LinksSQLite3460WithColumnMetadataAndUnlockNotify) {
  EXPECT_STREQ(sqlite3_libversion(), "3.46.0");
  // 1 means a serialized build, in which the FULLMUTEX and NOMUTEX open flags can choose the
  // locking per connection.
  EXPECT_EQ(sqlite3_threadsafe(), 1);
  EXPECT_EQ(sqlite3_compileoption_used("ENABLE_COLUMN_METADATA"), 1);
  EXPECT_EQ(sqlite3_compileoption_used("ENABLE_UNLOCK_NOTIFY"), 1);
}

TEST(Establish, MissingFileWithoutRwcFailsAndCreatesNothing) {
  TempDir dir;
  auto missing = dir.path() / "missing.db";
  auto options = SqliteConnectOptions::from_str("sqlite://" + missing.string());
  ASSERT_TRUE(options);
  auto conn = EstablishParams::from_options(*options)->establish();
  ASSERT_FALSE(conn);
  const SqliteError* e = database_error(conn.error());
  ASSERT_NE(e, nullptr) << conn.error().display();
  // The low byte of an extended code is the primary code: 270 & 0xFF is 14, SQLITE_CANTOPEN. The
  // mask accepts either form.
  EXPECT_EQ(e->extended_code() & 0xFF, SQLITE_CANTOPEN);
  EXPECT_FALSE(std::filesystem::exists(missing));

  // Opening the same path with rwc succeeds, so the first failure came from the mode and not from
  // the directory.
  auto created = EstablishParams::from_options(*SqliteConnectOptions::from_str("sqlite://" + missing.string() + "?mode=rwc"))
                     ->establish();
  ASSERT_TRUE(created) << created.error().display();
  EXPECT_TRUE(std::filesystem::exists(missing));
}

TEST(Establish, ReadOnlyAndImmutableOpenRefuseWrites) {
  TempDir dir;
  auto path = dir.path() / "a b.db";
  testing::run_sql(path, "CREATE TABLE t (x)");
  // The last query names both modes and must still refuse writes.
  for (std::string query : {"?mode=ro", "?immutable=true", "?mode=ro&mode=rwc"}) {
    // The percent-decoded path, re-encoded in the file: URI, must reach the same file.
    std::string encoded = "sqlite://" + path.parent_path().string() + "/a%20b.db" + query;
    ConnectionState conn = open_url(encoded);
    ASSERT_TRUE(execute::iter(conn, "SELECT count(*) FROM t", std::nullopt, false).value()->finish()) << query;
    auto write = execute::iter(conn, "INSERT INTO t VALUES (1)", std::nullopt, false);
    ASSERT_TRUE(write);
    // iter only sets the statement up; the write is attempted, and fails, while finish runs it.
    auto done = (*write)->finish();
    ASSERT_FALSE(done) << query;
    EXPECT_EQ(database_error(done.error())->extended_code() & 0xFF, SQLITE_READONLY) << done.error().display();
  }
}

TEST(Establish, FileUriInTheUrlIsReadAsAUri) {
  TempDir dir;
  auto path = dir.path() / "data.db";
  // The table exists beforehand, so the failing INSERT below cannot be blamed on a missing table.
  testing::run_sql(path, "CREATE TABLE t (x)");
  ConnectionState conn = open_url("sqlite://file:" + path.string() + "?mode=ro");
  auto write = execute::iter(conn, "INSERT INTO t VALUES (1)", std::nullopt, false);
  ASSERT_TRUE(write);
  EXPECT_FALSE((*write)->finish());
}

TEST(Establish, InMemoryUrlsNameDistinctSharedDatabases) {
  ConnectionState a = open_url("sqlite::memory:");
  ConnectionState b = open_url("sqlite::memory:");
  ASSERT_TRUE(execute::iter(a, "CREATE TABLE only_in_a (x)", std::nullopt, false).value()->finish());
  // Both connections used the same URL, yet the table made through the first is unknown to the
  // second.
  auto in_b = execute::iter(b, "SELECT * FROM only_in_a", std::nullopt, false).value()->finish();
  ASSERT_FALSE(in_b);
  EXPECT_NE(in_b.error().display().find("no such table: only_in_a"), std::string::npos);
}

// Statements still prepared when the state is dropped are finalized before the close; under
// ASan a close that left them open would leak their memory.
TEST(ConnectionState, TeardownFinalizesStatementsBeforeClosing) {
  TempDir dir;
  auto path = dir.path() / "t.db";
  testing::run_sql(path, "CREATE TABLE t (x); INSERT INTO t VALUES (1), (2)");
  sqlite3* raw = nullptr;
  {
    ConnectionState conn = open_url("sqlite://" + path.string());
    raw = conn.as_ptr();
    VirtualStatement* temp = conn.statements.get("SELECT x FROM t; SELECT 2", false).value();
    ASSERT_TRUE(temp->prepare_next(raw).value());
    // The second call moves on to "SELECT 2", so the temporary text now has two prepared
    // statements, and the step below leaves the second one on a row.
    ASSERT_TRUE(temp->prepare_next(raw).value());
    ASSERT_TRUE(temp->current()->handle->step().value());  // left running
    VirtualStatement* cached = conn.statements.get("SELECT x FROM t", true).value();
    ASSERT_TRUE(cached->prepare_next(raw).value());
    // Proves that statements are still open right before the scope ends; otherwise the teardown
    // would have nothing to finalize.
    EXPECT_NE(sqlite3_next_stmt(raw, nullptr), nullptr);
  }
  // The file is closed: another connection can take an exclusive lock at once.
  testing::run_sql(path, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT");
}

TEST(Statements, PersistentStatementsAreCachedAndReset) {
  ConnectionState conn = open_url("sqlite::memory:");
  VirtualStatement* first = conn.statements.get("SELECT 1", true).value();
  ASSERT_TRUE(first->prepare_next(conn.as_ptr()).value());
  ASSERT_TRUE(first->current()->handle->step().value());
  VirtualStatement* again = conn.statements.get("SELECT 1", true).value();
  EXPECT_EQ(first, again);
  EXPECT_FALSE(again->current());  // reset: before the first statement
  // Resetting keeps the prepared statement, so running the text again needs no new preparation.
  EXPECT_EQ(again->prepared_count(), 1u);
  VirtualStatement* temp = conn.statements.get("SELECT 1", false).value();
  EXPECT_NE(temp, first);
  // get alone prepares nothing; prepare_next does that.
  EXPECT_EQ(temp->prepared_count(), 0u);
}

TEST(Statements, TheLeastRecentlyUsedStatementIsFinalizedWhenTheCacheIsFull) {
  SqliteConnectOptions options;
  // With room for one entry, the second distinct query must push out the first.
  options.statement_cache_capacity = 1;
  ConnectionState conn = EstablishParams::from_options(options)->establish().value();
  auto count_statements = [&] {
    int n = 0;
    // Starting from null, sqlite3_next_stmt walks every statement of the connection that has not
    // been finalized.
    for (sqlite3_stmt* s = sqlite3_next_stmt(conn.as_ptr(), nullptr); s; s = sqlite3_next_stmt(conn.as_ptr(), s)) ++n;
    return n;
  };
  // prepare_next is needed because a statement only shows up in the count once SQLite has prepared
  // it.
  ASSERT_TRUE(conn.statements.get("SELECT 1", true).value()->prepare_next(conn.as_ptr()).value());
  EXPECT_EQ(count_statements(), 1);
  ASSERT_TRUE(conn.statements.get("SELECT 2", true).value()->prepare_next(conn.as_ptr()).value());
  EXPECT_EQ(count_statements(), 1);  // SELECT 1 went with its eviction
  EXPECT_EQ(sqlite3_sql(sqlite3_next_stmt(conn.as_ptr(), nullptr)), std::string("SELECT 2"));
}

TEST(ConnectionState, CallbacksRunWhileHeldAndAreFreedAtTeardown) {
  // Each lambda below captures a copy of this pointer, so its use count shows whether the
  // callbacks are still alive.
  auto record = std::make_shared<std::vector<std::string>>();
  {
    ConnectionState conn = open_url("sqlite::memory:");
    conn.set_update_hook([record](const UpdateHookResult& r) {
      record->push_back(fmt::format("update {} {}.{} {}", r.operation, r.database, r.table, r.rowid));
    });
    conn.set_commit_hook([record] {
      record->push_back("commit");
      return true;  // refuse: the commit becomes a rollback
    });
    conn.set_rollback_hook([record] { record->push_back("rollback"); });
    auto refused = execute::iter(conn, "CREATE TABLE t (x)", std::nullopt, false).value()->finish();
    ASSERT_FALSE(refused);
    // 531 is 19 + 2 * 256, the constraint code with the detail for a commit hook; it shows up
    // because establish turns extended codes on.
    EXPECT_EQ(refused.error().display(), "error returned from database: (code: 531) constraint failed");
    conn.remove_commit_hook();
    // With the commit hook gone both statements commit. SQLite does not report changes to its own
    // schema table to the update hook, so only the INSERT is recorded.
    ASSERT_TRUE(execute::iter(conn, "CREATE TABLE t (x); INSERT INTO t VALUES (1)", std::nullopt, false).value()->finish());
    // A period of 1 with a callback that always returns true stops the query almost at once.
    conn.set_progress_handler(1, [record] { return true; });
    auto interrupted = execute::iter(conn, "SELECT count(*) FROM t", std::nullopt, false).value()->finish();
    ASSERT_FALSE(interrupted);
    EXPECT_EQ(interrupted.error().display(), "error returned from database: (code: 9) interrupted");
    EXPECT_GT(record.use_count(), 1);
  }
  // Only the local pointer is left, so teardown destroyed the callbacks still set as well.
  EXPECT_EQ(record.use_count(), 1);
  // The refused CREATE leaves "commit" and then "rollback", and the INSERT leaves the update. The
  // interrupted SELECT adds nothing.
  EXPECT_EQ(*record, (std::vector<std::string>{"commit", "rollback", fmt::format("update {} main.t 1", SQLITE_INSERT)}));
}

}  // namespace
}  // namespace vorn::sqlite
