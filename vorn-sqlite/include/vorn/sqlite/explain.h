#pragma once
// The bytecode analysis of one statement: the result column types and nullability that the
// statement's EXPLAIN program implies, used by the describe where declarations and the first
// row do not decide.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/error.h"
#include "vorn/sqlite/type_info.h"

namespace vorn::sqlite {

class ConnectionState;
class StatementHandle;

// One entry per result column position found: its type and whether it may be NULL (none:
// unknown).
struct ExplainResult {
  std::vector<SqliteTypeInfo> types;
  std::vector<std::optional<bool>> nullable;
  // The program may move a cursor to a null row (NullRow, IfNullRow: an outer join), so a column
  // declared NOT NULL may still be read as NULL.
  bool null_rows = false;
};

namespace connection::explain {

// Analyses the program of `sql`, one statement, on the open connection `conn`. An error means
// no analysis result; the caller then falls back to declarations and column metadata.
Result<ExplainResult> explain(ConnectionState& conn, std::string_view sql);
// Analyses the program of `handle`, which lists it in EXPLAIN mode: the statement is planned
// once. REQUIRES: `handle` was not stepped since it was prepared; it is left so.
Result<ExplainResult> explain(StatementHandle& handle);

}  // namespace connection::explain

}  // namespace vorn::sqlite
