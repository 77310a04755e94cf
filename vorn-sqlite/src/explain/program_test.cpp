/*
 * Runs the schema reader and the program reader against real in-memory SQLite databases and
 * compares the results as text. The schema tests execute CREATE statements, look up an object's
 * root page with a query of their own, and expect the column map stored under that database number
 * and page. The program tests check row order, the error text for a bad statement, and that a
 * prepared statement's listing equals what EXPLAIN returns.
 */
#include "vorn/sqlite/explain/program.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace vorn::sqlite::explain {
namespace {

// sqlite3_close refuses to close a connection that still has unfinalized statements, so each
// statement has to be finalized before the unique_ptr holding this deleter goes away.
struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

std::unique_ptr<sqlite3, CloseDb> open(const char* sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // sqlite3_exec runs every statement in the string, so one call sets up a whole schema. EXPECT
  // does not return on failure, so the handle still reaches the unique_ptr and is closed.
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  return std::unique_ptr<sqlite3, CloseDb>(db);
}

std::int64_t root_page(sqlite3* db, const std::string& schema, const std::string& name) {
  sqlite3_stmt* s = nullptr;
  // A schema name cannot be a bound parameter, so it is joined into the text; the object name is
  // bound.
  std::string sql = "SELECT rootpage FROM " + schema + ".sqlite_schema WHERE name = ?";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK);
  sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  // With no matching row the result is -1, so a misspelt name shows up as a failed lookup in the
  // caller.
  std::int64_t page = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  return page;
}

// Returns "missing" for an absent page, so EXPECT_EQ prints that word beside the expected columns
// and the test goes on.
std::string columns(const SchemaMap& m, std::int64_t db, std::int64_t page) {
  auto it = m.find({db, page});
  if (it == m.end()) return "missing";
  return it->second.text_form([](const ColumnType& c) { return c.debug(); });
}

// The rows of a statement's program as read_program's rows print them.
std::vector<std::string> read_rows(sqlite3* db, const std::string& explain) {
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, explain.c_str(), -1, &s, nullptr), SQLITE_OK);
  std::vector<std::string> out;
  while (sqlite3_step(s) == SQLITE_ROW) {
    ProgramRow row{sqlite3_column_int64(s, 0), reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                   sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 3), sqlite3_column_int64(s, 4), {}};
    // Reading p4 as a blob keeps its bytes as they are. SQLite returns a null pointer for NULL and
    // for zero-length values, and p4 then stays empty. The size is asked for after the pointer,
    // once any conversion is done.
    const auto* p4 = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 5));
    if (p4) row.p4.assign(p4, p4 + sqlite3_column_bytes(s, 5));
    out.push_back(row.text());
  }
  sqlite3_finalize(s);
  return out;
}

// GEOMETRY is not a type the reader knows, so that column gets datatype Null but keeps its NOT
// NULL.
TEST(ExplainSchema, TablesIndexesAndTemporaryTablesOfMainAndTemp) {
  auto db = open(R"(
    CREATE TABLE t (id INTEGER NOT NULL, name TEXT, shape GEOMETRY NOT NULL);
    CREATE INDEX t_name ON t (name);
    CREATE INDEX t_expr ON t (lower(name), id);
    CREATE TEMP TABLE scratch (x REAL NOT NULL);
    ATTACH ':memory:' AS aux;
    CREATE TABLE aux.other (y INTEGER NOT NULL);
  )");
  auto schema = root_block_columns(db.get());
  ASSERT_TRUE(schema) << schema.error().display();
  EXPECT_EQ(columns(*schema, 0, root_page(db.get(), "main", "t")),
            "IntMap([Some(Integer NOT NULL), Some(Text NULL), Some(Null NOT NULL)])");
  EXPECT_EQ(columns(*schema, 0, root_page(db.get(), "main", "t_name")), "IntMap([Some(Text NULL)])");
  // An expression column finds no table column; the row id neither.
  EXPECT_EQ(columns(*schema, 0, root_page(db.get(), "main", "t_expr")),
            "IntMap([Some(Null NULL), Some(Integer NOT NULL)])");
  // Database number 0 is main and 1 is temp.
  EXPECT_EQ(columns(*schema, 1, root_page(db.get(), "temp", "scratch")), "IntMap([Some(Float NOT NULL)])");
  // The four entries are t, t_name, t_expr and scratch.
  EXPECT_EQ(schema->size(), 4u);  // the attached table is not there
}

TEST(ExplainSchema, WithoutRowidTablesAreNumberedAsStoredAndOnlyWantedObjectsAreRead) {
  auto db = open(R"(
    CREATE TABLE w (note TEXT, k TEXT NOT NULL, n INTEGER NOT NULL, PRIMARY KEY (n, k)) WITHOUT ROWID;
    CREATE TABLE other (x);
  )");
  auto w = root_page(db.get(), "main", "w");
  // The filter accepts one root page of main, so `other` must leave no entry behind.
  auto schema = schema_columns(db.get(), [&](std::int64_t dbnum, std::int64_t root) { return dbnum == 0 && root == w; });
  ASSERT_TRUE(schema) << schema.error().display();
  EXPECT_EQ(schema->size(), 1u);
  // The primary key columns n and k come first in key order, then note, although note is declared
  // first.
  EXPECT_EQ(columns(*schema, 0, w), "IntMap([Some(Integer NOT NULL), Some(Text NOT NULL), Some(Text NULL)])");
}

// The record holds STORED generated columns in table order and no VIRTUAL ones; indexes and
// WITHOUT ROWID tables name their columns by position in the CREATE TABLE statement.
TEST(ExplainSchema, GeneratedColumnsAreNumberedAsTheRecordStoresThem) {
  auto db = open(R"(
    CREATE TABLE g (a INTEGER NOT NULL, v TEXT AS (a || '') VIRTUAL, b TEXT AS (nullif(a, 1)) STORED,
                    c REAL NOT NULL);
    CREATE INDEX g_cb ON g (c, b, v);
    CREATE TABLE w (v TEXT AS (k || '') VIRTUAL, k TEXT PRIMARY KEY, s BLOB AS (k) STORED, n INTEGER NOT NULL)
      WITHOUT ROWID;
  )");
  auto schema = root_block_columns(db.get());
  ASSERT_TRUE(schema) << schema.error().display();
  // v is VIRTUAL, so c sits at position 2 here, not 3. The index below does store a value for v.
  EXPECT_EQ(columns(*schema, 0, root_page(db.get(), "main", "g")),
            "IntMap([Some(Integer NOT NULL), Some(Text NULL), Some(Float NOT NULL)])");
  EXPECT_EQ(columns(*schema, 0, root_page(db.get(), "main", "g_cb")),
            "IntMap([Some(Float NOT NULL), Some(Text NULL), Some(Text NULL)])");
  // k moves to the front as the primary key and is NOT NULL without saying so, because WITHOUT
  // ROWID enforces that on key columns.
  EXPECT_EQ(columns(*schema, 0, root_page(db.get(), "main", "w")),
            "IntMap([Some(Text NOT NULL), Some(Blob NULL), Some(Integer NOT NULL)])");
}

TEST(ExplainSchema, ProgramRowsAreReadInOrder) {
  auto db = open("CREATE TABLE t (a)");
  auto prog = read_program(db.get(), "SELECT a FROM t");
  ASSERT_TRUE(prog) << prog.error().display();
  ASSERT_FALSE(prog->empty());
  EXPECT_EQ((*prog)[0].opcode, "Init");
  // Each address equals its index, so a jump target can be used directly as an index into the
  // program.
  for (std::size_t i = 0; i < prog->size(); ++i) EXPECT_EQ((*prog)[i].addr, static_cast<std::int64_t>(i));
  auto bad = read_program(db.get(), "SELECT nope FROM t");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "error returned from database: (code: 1) no such column: nope");
}

// The statement lists its own program, the one "EXPLAIN {sql}" lists, and then runs as prepared:
// a small program SQLite prepares again to list it, a larger one it lists as it is.
TEST(ExplainSchema, AStatementListsItsOwnProgramAndStillRuns) {
  // One row is enough for both statements to return 7 in their first column, including the
  // aggregate one.
  auto db = open("CREATE TABLE t (a INTEGER, b TEXT); INSERT INTO t VALUES (7, 'x');");
  for (const char* sql : {"SELECT a FROM t", "SELECT a, b, a + 1, b || 'y', max(a), min(b), count(*), sum(a), "
                                             "group_concat(b), avg(a), total(a), a * 2 FROM t"}) {
    SCOPED_TRACE(sql);
    auto expected = read_rows(db.get(), std::string("EXPLAIN ") + sql);
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v3(db.get(), sql, -1, 0, &raw, nullptr), SQLITE_OK);
    // Declared after db, so it is destroyed first and the statement is finalized before the
    // connection closes.
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, &sqlite3_finalize);
    auto prog = read_program(stmt.get());
    ASSERT_TRUE(prog) << prog.error().display();
    std::vector<std::string> got;
    for (const ProgramRow& row : *prog) got.push_back(row.text());
    EXPECT_EQ(got, expected);
    // Zero means an ordinary statement: listing must not leave it in EXPLAIN mode.
    EXPECT_EQ(sqlite3_stmt_isexplain(stmt.get()), 0);
    ASSERT_EQ(sqlite3_step(stmt.get()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(stmt.get(), 0), 7);
    // EXPLAIN has a column layout of its own, so the counts 1 and 12 show that the statement's own
    // result columns are back.
    EXPECT_EQ(sqlite3_column_count(stmt.get()), sql == std::string("SELECT a FROM t") ? 1 : 12);
    EXPECT_STREQ(sqlite3_column_decltype(stmt.get(), 0), "INTEGER");
  }
}

}  // namespace
}  // namespace vorn::sqlite::explain
