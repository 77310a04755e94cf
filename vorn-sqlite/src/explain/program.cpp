#include "vorn/sqlite/explain/program.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include <fmt/format.h>
#include <sqlite3.h>

#include "vorn/sqlite/error.h"

namespace vorn::sqlite::explain {

namespace {

struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

Error failure(sqlite3* db) { return SqliteError::from_connection(db); }

Result<Stmt> prepare(sqlite3* db, std::string_view sql) {
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return unexpected(Error::protocol("statement text too long"));
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return unexpected(failure(db));
  }
  if (!raw) return unexpected(Error::protocol("no statement to explain"));
  return Stmt(raw);
}

Result<std::int64_t> int_column(sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) != SQLITE_INTEGER)
    return unexpected(Error::protocol(fmt::format("column {} of a row read for the analysis is not an integer", i)));
  return static_cast<std::int64_t>(sqlite3_column_int64(s, i));
}

std::string text_column(sqlite3_stmt* s, int i) {
  const auto* p = sqlite3_column_text(s, i);
  int n = sqlite3_column_bytes(s, i);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

// Steps `s` to its end, handing every row to `row`.
template <class F>
Result<void> each_row(sqlite3* db, sqlite3_stmt* s, F&& row) {
  for (;;) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return unexpected(failure(db));
    VORN_TRY(row(s));
  }
}

}  // namespace

namespace {

// Switches a statement back from EXPLAIN mode to normal when it goes out of scope.
class ExplainMode {
 public:
  explicit ExplainMode(sqlite3_stmt* s) : s_(s) {}
  ExplainMode(const ExplainMode&) = delete;
  ExplainMode& operator=(const ExplainMode&) = delete;
  ~ExplainMode() {
    sqlite3_reset(s_);
    // From EXPLAIN mode back to normal SQLite never prepares again: the program it lists is the
    // one that runs.
    sqlite3_stmt_explain(s_, 0);
  }

 private:
  sqlite3_stmt* s_;
};

}  // namespace

Result<std::vector<ProgramRow>> read_program(sqlite3_stmt* stmt) {
  sqlite3* db = sqlite3_db_handle(stmt);
  if (sqlite3_stmt_isexplain(stmt) != 0) return unexpected(Error::protocol("statement already in EXPLAIN mode"));
  // SQLite prepares the statement again only when its program has too few registers to list
  // itself (a small one).
  if (sqlite3_stmt_explain(stmt, 1) != SQLITE_OK) return unexpected(failure(db));
  ExplainMode mode(stmt);
  std::vector<ProgramRow> program;
  VORN_TRY(each_row(db, stmt, [&](sqlite3_stmt* s) -> Result<void> {
    ProgramRow row;
    row.addr = VORN_TRY(int_column(s, 0));
    if (sqlite3_column_type(s, 1) != SQLITE_TEXT)
      return unexpected(Error::protocol("column 1 of a program row is not a text"));
    row.opcode = text_column(s, 1);
    row.p1 = VORN_TRY(int_column(s, 2));
    row.p2 = VORN_TRY(int_column(s, 3));
    row.p3 = VORN_TRY(int_column(s, 4));
    const auto* p4 = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 5));
    int n = sqlite3_column_bytes(s, 5);
    if (p4) row.p4.assign(p4, p4 + n);
    program.push_back(std::move(row));
    return {};
  }));
  return program;
}

Result<std::vector<ProgramRow>> read_program(sqlite3* db, std::string_view sql) {
  Stmt stmt = VORN_TRY(prepare(db, sql));
  return read_program(stmt.get());
}

namespace {

// One row of sqlite_schema.
struct SchemaObject {
  std::int64_t dbnum;
  std::string type, name, tbl_name;
  std::int64_t rootpage;
};

// `name` as a quoted SQL identifier.
std::string quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

const char* schema_name(std::int64_t dbnum) { return dbnum == 1 ? "temp" : "main"; }

// The rows of "PRAGMA {schema}.{pragma}({name})", each handed to `row`.
template <class F>
Result<void> pragma_rows(sqlite3* db, std::int64_t dbnum, std::string_view pragma, std::string_view name, F&& row) {
  Stmt stmt = VORN_TRY(prepare(db, fmt::format("PRAGMA {}.{}({})", schema_name(dbnum), pragma, quoted(name))));
  return each_row(db, stmt.get(), std::forward<F>(row));
}

struct TableColumn {
  std::int64_t cid;  // position in the CREATE TABLE statement, generated columns counted
  std::string type;
  bool notnull;
  bool is_virtual;  // a VIRTUAL generated column: computed on reading, never in the record
};

// "table_xinfo" numbers every column, generated ones too ("table_info" leaves those out and
// renumbers the rest); its `hidden` field is 2 for a VIRTUAL and 3 for a STORED generated column.
Result<std::vector<TableColumn>> table_columns(sqlite3* db, std::int64_t dbnum, std::string_view table) {
  std::vector<TableColumn> cols;
  VORN_TRY(pragma_rows(db, dbnum, "table_xinfo", table, [&](sqlite3_stmt* s) -> Result<void> {
    cols.push_back({VORN_TRY(int_column(s, 0)), text_column(s, 2), sqlite3_column_int64(s, 3) != 0,
                    sqlite3_column_int64(s, 6) == 2});
    return {};
  }));
  return cols;
}

// (position, table column number) of the columns of an index, or with "index_xinfo" on a WITHOUT
// ROWID table, of the table's own b-tree (none for a table with row ids).
Result<std::vector<std::pair<std::int64_t, std::int64_t>>> index_columns(sqlite3* db, std::int64_t dbnum,
                                                                         std::string_view pragma,
                                                                         std::string_view name) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  VORN_TRY(pragma_rows(db, dbnum, pragma, name, [&](sqlite3_stmt* s) -> Result<void> {
    out.emplace_back(VORN_TRY(int_column(s, 0)), VORN_TRY(int_column(s, 1)));
    return {};
  }));
  return out;
}

// The rows that one table or index adds to the schema map.
Result<void> object_rows(sqlite3* db, const SchemaObject& o, std::vector<SchemaRow>& rows) {
  bool table = o.type == "table";
  std::vector<TableColumn> cols = VORN_TRY(table_columns(db, o.dbnum, table ? o.name : o.tbl_name));
  auto by_positions = [&](const std::vector<std::pair<std::int64_t, std::int64_t>>& positions) {
    for (const auto& [position, column_id] : positions) {
      std::int64_t cid = column_id;  // a structured binding cannot be captured by clang 14
      auto col = std::find_if(cols.begin(), cols.end(), [&](const TableColumn& c) { return c.cid == cid; });
      // An expression or the row id covers no table column.
      if (col == cols.end()) rows.push_back({o.dbnum, o.rootpage, position, "", false});
      else rows.push_back({o.dbnum, o.rootpage, position, col->type, col->notnull});
    }
  };
  if (!table) {
    by_positions(VORN_TRY(index_columns(db, o.dbnum, "index_info", o.name)));
    return {};
  }
  // A WITHOUT ROWID table stores its primary key columns first: its columns are numbered as
  // they are stored.
  auto stored = VORN_TRY(index_columns(db, o.dbnum, "index_xinfo", o.name));
  if (!stored.empty()) {
    by_positions(stored);
    return {};
  }
  // A table with row ids stores its columns in table order, VIRTUAL generated ones left out.
  std::int64_t position = 0;
  for (const TableColumn& c : cols)
    if (!c.is_virtual) rows.push_back({o.dbnum, o.rootpage, position++, c.type, c.notnull});
  return {};
}

}  // namespace

Result<SchemaMap> schema_columns(sqlite3* db, const std::function<bool(std::int64_t, std::int64_t)>& wanted) {
  Stmt list = VORN_TRY(prepare(db,
                               "SELECT 1, type, name, tbl_name, rootpage FROM temp.sqlite_schema "
                               "UNION ALL SELECT 0, type, name, tbl_name, rootpage FROM main.sqlite_schema"));
  std::vector<SchemaObject> objects;
  VORN_TRY(each_row(db, list.get(), [&](sqlite3_stmt* s) -> Result<void> {
    SchemaObject o{VORN_TRY(int_column(s, 0)), text_column(s, 1), text_column(s, 2), text_column(s, 3), 0};
    // Views and triggers have no root page (NULL or 0).
    o.rootpage = sqlite3_column_int64(s, 4);
    if ((o.type == "table" || o.type == "index") && o.rootpage > 0 && wanted(o.dbnum, o.rootpage))
      objects.push_back(std::move(o));
    return {};
  }));
  list.reset();
  std::vector<SchemaRow> rows;
  // Tables first, then indexes.
  for (const char* type : {"table", "index"})
    for (const SchemaObject& o : objects)
      if (o.type == type) VORN_TRY(object_rows(db, o, rows));
  return schema_from_rows(rows);
}

Result<SchemaMap> root_block_columns(sqlite3* db) {
  return schema_columns(db, [](std::int64_t, std::int64_t) { return true; });
}

Result<ExplainResult> explain_statement(sqlite3_stmt* stmt) {
  std::vector<ProgramRow> program = VORN_TRY(read_program(stmt));
  sqlite3* db = sqlite3_db_handle(stmt);
  // Only the tables and indexes the program opens in main or temp are read.
  std::set<std::pair<std::int64_t, std::int64_t>> opened;
  for (const ProgramRow& row : program)
    if ((row.opcode == "OpenRead" || row.opcode == "OpenWrite") && (row.p3 == 0 || row.p3 == 1))
      opened.emplace(row.p3, row.p2);
  SchemaMap schema;
  if (!opened.empty())
    schema = VORN_TRY(schema_columns(db, [&](std::int64_t dbnum, std::int64_t root) { return opened.count({dbnum, root}) > 0; }));
  return analyse(sqlite3_sql(stmt), program, schema);
}

Result<ExplainResult> explain_statement(sqlite3* db, std::string_view sql) {
  Stmt stmt = VORN_TRY(prepare(db, sql));
  return explain_statement(stmt.get());
}

}  // namespace vorn::sqlite::explain
