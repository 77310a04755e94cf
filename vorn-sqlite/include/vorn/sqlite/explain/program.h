#pragma once
// Reading what the bytecode analysis needs from an open SQLite database: the EXPLAIN program of
// one statement and the declared columns of every table and index of main and temp.

#include <string_view>
#include <vector>

#include "vorn/core/error.h"
#include "vorn/sqlite/explain/analysis.h"

struct sqlite3;

namespace vorn::sqlite::explain {

// The rows of "EXPLAIN {sql}", in program order.
Result<std::vector<ProgramRow>> read_program(sqlite3* db, std::string_view sql);

// The schema map from the rows of the schema query.
Result<SchemaMap> root_block_columns(sqlite3* db);

// The schema, the program of `sql` and its analysis.
Result<ExplainResult> explain_statement(sqlite3* db, std::string_view sql);

}  // namespace vorn::sqlite::explain
