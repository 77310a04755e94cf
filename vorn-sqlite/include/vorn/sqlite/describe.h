#pragma once
// The describe of one query against a SQLite database: parameter count, result columns with
// their types, and nullability. Runs on the calling thread; opens a private connection.

#include <string_view>

#include "vorn/core/database.h"
#include "vorn/core/describe.h"
#include "vorn/core/error.h"
#include "vorn/sqlite/column.h"
#include "vorn/sqlite/connection.h"

namespace vorn::sqlite {

// Parses the URL, opens the database, runs the PRAGMA text, describes; the connection is closed
// before this returns.
Result<Describe<Sqlite>> describe_blocking(std::string_view query, std::string_view database_url);

namespace connection::describe {
Result<Describe<Sqlite>> describe(ConnectionState& conn, std::string_view query);
}  // namespace connection::describe

}  // namespace vorn::sqlite
