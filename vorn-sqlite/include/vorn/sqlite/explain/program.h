#pragma once
// Reading what the bytecode analysis needs from an open SQLite database: the EXPLAIN program of
// one statement and the declared columns of every table and index of main and temp.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "vorn/core/error.h"
#include "vorn/sqlite/explain/analysis.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vorn::sqlite::explain {

// The rows of the program of `stmt`, in program order, listed by the statement itself in EXPLAIN
// mode (the rows of "EXPLAIN {sql}"). REQUIRES: `stmt` was not stepped since it was prepared or
// reset; it is left so, in normal mode.
Result<std::vector<ProgramRow>> read_program(sqlite3_stmt* stmt);
// The program of the first statement of `sql`, prepared on `db`.
Result<std::vector<ProgramRow>> read_program(sqlite3* db, std::string_view sql);

// The schema map of the tables and indexes of main and temp for which `wanted` (database number,
// root page) holds: declared type and NOT NULL flag of every column, by column number as the
// b-tree stores it (a table's columns in table order without its VIRTUAL generated columns, a
// WITHOUT ROWID table's primary key columns first, an index's columns in index order, where an
// expression or the row id reads as an untyped nullable column).
Result<SchemaMap> schema_columns(sqlite3* db, const std::function<bool(std::int64_t, std::int64_t)>& wanted);

// The schema map of every table and index of main and temp.
Result<SchemaMap> root_block_columns(sqlite3* db);

// The schema, the program of `stmt` and its analysis. REQUIRES: as for read_program.
Result<ExplainResult> explain_statement(sqlite3_stmt* stmt);
// The same for the first statement of `sql`, prepared on `db`.
Result<ExplainResult> explain_statement(sqlite3* db, std::string_view sql);

}  // namespace vorn::sqlite::explain
