#include "vorn/sqlite/explain/program.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace vorn::sqlite::explain {
namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

std::unique_ptr<sqlite3, CloseDb> open(const char* sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  return std::unique_ptr<sqlite3, CloseDb>(db);
}

std::int64_t root_page(sqlite3* db, const std::string& schema, const std::string& name) {
  sqlite3_stmt* s = nullptr;
  std::string sql = "SELECT rootpage FROM " + schema + ".sqlite_schema WHERE name = ?";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK);
  sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  std::int64_t page = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  return page;
}

std::string columns(const SchemaMap& m, std::int64_t db, std::int64_t page) {
  auto it = m.find({db, page});
  if (it == m.end()) return "missing";
  return it->second.text_form([](const ColumnType& c) { return c.debug(); });
}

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
  EXPECT_EQ(columns(*schema, 1, root_page(db.get(), "temp", "scratch")), "IntMap([Some(Float NOT NULL)])");
  EXPECT_EQ(schema->size(), 4u);  // the attached table is not there
}

TEST(ExplainSchema, WithoutRowidTablesAreNumberedAsStoredAndOnlyWantedObjectsAreRead) {
  auto db = open(R"(
    CREATE TABLE w (note TEXT, k TEXT NOT NULL, n INTEGER NOT NULL, PRIMARY KEY (n, k)) WITHOUT ROWID;
    CREATE TABLE other (x);
  )");
  auto w = root_page(db.get(), "main", "w");
  auto schema = schema_columns(db.get(), [&](std::int64_t dbnum, std::int64_t root) { return dbnum == 0 && root == w; });
  ASSERT_TRUE(schema) << schema.error().display();
  EXPECT_EQ(schema->size(), 1u);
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
  EXPECT_EQ(columns(*schema, 0, root_page(db.get(), "main", "g")),
            "IntMap([Some(Integer NOT NULL), Some(Text NULL), Some(Float NOT NULL)])");
  EXPECT_EQ(columns(*schema, 0, root_page(db.get(), "main", "g_cb")),
            "IntMap([Some(Float NOT NULL), Some(Text NULL), Some(Text NULL)])");
  EXPECT_EQ(columns(*schema, 0, root_page(db.get(), "main", "w")),
            "IntMap([Some(Text NOT NULL), Some(Blob NULL), Some(Integer NOT NULL)])");
}

TEST(ExplainSchema, ProgramRowsAreReadInOrder) {
  auto db = open("CREATE TABLE t (a)");
  auto prog = read_program(db.get(), "SELECT a FROM t");
  ASSERT_TRUE(prog) << prog.error().display();
  ASSERT_FALSE(prog->empty());
  EXPECT_EQ((*prog)[0].opcode, "Init");
  for (std::size_t i = 0; i < prog->size(); ++i) EXPECT_EQ((*prog)[i].addr, static_cast<std::int64_t>(i));
  auto bad = read_program(db.get(), "SELECT nope FROM t");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "error returned from database: (code: 1) no such column: nope");
}

}  // namespace
}  // namespace vorn::sqlite::explain
