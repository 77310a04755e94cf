/*
 * Checks how failures on a real in-memory database become SqliteError values and how these
 * classify and print. The classification test builds tables with one constraint of each kind,
 * breaks them one at a time and compares code, kind and predicates. The remaining tests pin the
 * text forms and the handling of message bytes that are not UTF-8.
 */
#include "vorn/sqlite/error.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "testing/sqlite_testing.h"
#include "vorn/sqlite/execute.h"

namespace vorn::sqlite {
namespace {

using testing::open_url;

TEST(SqliteError, ConstraintFailuresClassifyByExtendedCode) {
  ConnectionState conn = open_url("sqlite::memory:");
  ASSERT_TRUE(execute::iter(conn,
                            "PRAGMA foreign_keys = ON; CREATE TABLE p (id INTEGER PRIMARY KEY); CREATE TABLE t (id INTEGER PRIMARY KEY, "
                            "u UNIQUE, n NOT NULL, c CHECK (c > 0), f REFERENCES p (id), v); "
                            "INSERT INTO p VALUES (1); INSERT INTO t VALUES (1, 1, 1, 1, 1, 1)",
                            std::nullopt, false)
                  .value()
                  ->finish());
  // The setup script succeeded, so the connection reports code 0 and there is no error to build.
  EXPECT_EQ(SqliteError::try_new(conn.as_ptr()), std::nullopt);
  struct Case {
    const char* sql;
    int code;
    DatabaseErrorKind kind;
  };
  // An extended code is the primary code plus a subcode times 256: 2067 is 19 + 8 * 256. Each
  // INSERT breaks a single constraint; a column it leaves out is NULL, which UNIQUE, CHECK and
  // REFERENCES accept.
  const Case cases[] = {
      {"INSERT INTO t (id, u, n, c) VALUES (2, 1, 1, 1)", 2067, DatabaseErrorKind::Unique},
      {"INSERT INTO t (id, n, c) VALUES (1, 1, 1)", 1555, DatabaseErrorKind::Unique},
      {"INSERT INTO t (id, n, c, f) VALUES (3, 1, 1, 9)", 787, DatabaseErrorKind::ForeignKey},
      {"INSERT INTO t (id, n, c) VALUES (4, NULL, 1)", 1299, DatabaseErrorKind::NotNull},
      {"INSERT INTO t (id, n, c) VALUES (5, 1, 0)", 275, DatabaseErrorKind::Check},
      {"SELECT * FROM nowhere", 1, DatabaseErrorKind::Other},
  };
  for (const Case& c : cases) {
    // Even the missing table surfaces from finish, not from iter, so value() holds an iterator.
    // That temporary dies at the end of this statement, which releases the connection for the next
    // case.
    auto done = execute::iter(conn, c.sql, std::nullopt, false).value()->finish();
    ASSERT_FALSE(done) << c.sql;
    const auto* db = done.error().as<Error::Database>();
    ASSERT_NE(db, nullptr) << c.sql;
    EXPECT_EQ(db->error->code(), std::to_string(c.code)) << c.sql;
    EXPECT_EQ(db->error->kind(), c.kind) << c.sql;
    // For the NotNull and Other cases all three predicates must be false.
    EXPECT_EQ(db->error->is_unique_violation(), c.kind == DatabaseErrorKind::Unique);
    EXPECT_EQ(db->error->is_foreign_key_violation(), c.kind == DatabaseErrorKind::ForeignKey);
    EXPECT_EQ(db->error->is_check_violation(), c.kind == DatabaseErrorKind::Check);
  }
}

TEST(SqliteError, TextForms) {
  SqliteError e(1, "no such table: t");
  EXPECT_EQ(e.display(), "(code: 1) no such table: t");
  EXPECT_EQ(Error(e).display(), "error returned from database: (code: 1) no such table: t");
  EXPECT_EQ(e.debug(), "SqliteError { code: 1, message: \"no such table: t\" }");
  SqliteError renamed = e.with_message("other");
  EXPECT_EQ(renamed.display(), "(code: 1) other");
  EXPECT_EQ(renamed.message(), "other");
}

// SQLite quotes names from the SQL in its messages without validating them.
TEST(SqliteError, InvalidUtf8InMessagesIsReplaced) {
  ConnectionState conn = open_url("sqlite::memory:");
  // 0xFF occurs in no valid UTF-8 sequence, so it becomes one U+FFFD, the bytes EF BF BD expected
  // below.
  auto done = execute::iter(conn, "SELECT * FROM \"bad\xFFname\"", std::nullopt, false).value()->finish();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().display(), "error returned from database: (code: 1) no such table: bad\xEF\xBF\xBDname");
}

}  // namespace
}  // namespace vorn::sqlite
