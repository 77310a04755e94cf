#include "vorn/sqlite/explain/program.h"

#include <limits>
#include <memory>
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
    return unexpected(Error::protocol(fmt::format("column {} of the explain output is not an integer", i)));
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

Result<std::vector<ProgramRow>> read_program(sqlite3* db, std::string_view sql) {
  std::string text = fmt::format("EXPLAIN {}", sql);
  Stmt stmt = VORN_TRY(prepare(db, text));
  std::vector<ProgramRow> program;
  VORN_TRY(each_row(db, stmt.get(), [&](sqlite3_stmt* s) -> Result<void> {
    ProgramRow row;
    row.addr = VORN_TRY(int_column(s, 0));
    if (sqlite3_column_type(s, 1) != SQLITE_TEXT)
      return unexpected(Error::protocol("column 1 of the explain output is not a text"));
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

Result<SchemaMap> root_block_columns(sqlite3* db) {
  Stmt stmt = VORN_TRY(prepare(db, kSchemaQuery));
  std::vector<SchemaRow> rows;
  VORN_TRY(each_row(db, stmt.get(), [&](sqlite3_stmt* s) -> Result<void> {
    SchemaRow row;
    row.dbnum = VORN_TRY(int_column(s, 0));
    row.rootpage = VORN_TRY(int_column(s, 1));
    row.colnum = VORN_TRY(int_column(s, 2));
    row.type = text_column(s, 3);
    row.notnull = sqlite3_column_type(s, 4) != SQLITE_NULL && sqlite3_column_int64(s, 4) != 0;
    rows.push_back(std::move(row));
    return {};
  }));
  return schema_from_rows(rows);
}

Result<ExplainResult> explain_statement(sqlite3* db, std::string_view sql) {
  SchemaMap schema = VORN_TRY(root_block_columns(db));
  std::vector<ProgramRow> program = VORN_TRY(read_program(db, sql));
  return analyse(sql, program, schema);
}

}  // namespace vorn::sqlite::explain
