/*
 * Both overloads unwrap the raw SQLite pointer, from a connection plus SQL text or from a prepared
 * statement, and leave the analysis to explain_statement.
 */
#include "vorn/sqlite/explain.h"

#include "vorn/sqlite/connection.h"
#include "vorn/sqlite/statement.h"
#include "vorn/sqlite/explain/program.h"

namespace vorn::sqlite::connection::explain {

Result<ExplainResult> explain(ConnectionState& conn, std::string_view sql) {
  return sqlite::explain::explain_statement(conn.as_ptr(), sql);
}

Result<ExplainResult> explain(StatementHandle& handle) { return sqlite::explain::explain_statement(handle.as_ptr()); }

}  // namespace vorn::sqlite::connection::explain
