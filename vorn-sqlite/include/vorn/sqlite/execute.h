#pragma once
// Running a query text on a connection: ExecuteIter yields, statement by statement, each result
// row and then the statement's summary (rows changed, last inserted rowid).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "vorn/core/error.h"
#include "vorn/core/logger.h"
#include "vorn/sqlite/arguments.h"
#include "vorn/sqlite/connection.h"
#include "vorn/sqlite/value.h"

namespace vorn::sqlite {

class SqliteQueryResult {
 public:
  SqliteQueryResult(std::uint64_t changes, std::int64_t last_insert_rowid)
      : changes_(changes), last_insert_rowid_(last_insert_rowid) {}
  std::uint64_t rows_affected() const { return changes_; }
  std::int64_t last_insert_rowid() const { return last_insert_rowid_; }
  friend bool operator==(const SqliteQueryResult&, const SqliteQueryResult&) = default;

 private:
  std::uint64_t changes_;
  std::int64_t last_insert_rowid_;
};

using ExecuteItem = std::variant<SqliteQueryResult, SqliteRow>;

// Borrows the connection for its whole life (a second iterator on it while this one lives is an
// internal bug); when dropped, resets the statements so the connection holds no running
// statement, then reports the query to the query log.
class ExecuteIter {
 public:
  ExecuteIter(ExecuteIter&&) = delete;
  ~ExecuteIter();

  // The next row or summary; none at the end.
  Result<std::optional<ExecuteItem>> next();
  // Runs the remaining statements, discarding rows; the first error ends it.
  Result<void> finish();

 private:
  friend class ExecuteIterFactory;
  ExecuteIter(ConnectionState& conn, VirtualStatement& statement, std::string sql,
              std::optional<SqliteArguments> arguments);

  ConnectionState& conn_;
  VirtualStatement& statement_;
  std::string sql_;
  // Released after the logger has reported.
  std::optional<SqliteArguments> arguments_;
  QueryLogger logger_;
  std::size_t args_used_ = 0;
  bool goto_next_ = true;
};

namespace execute {

// REQUIRES: the connection is not used otherwise while the iterator lives.
Result<std::unique_ptr<ExecuteIter>> iter(ConnectionState& conn, std::string_view query,
                                          std::optional<SqliteArguments> arguments, bool persistent);

Result<std::size_t> bind(StatementHandle& statement, const std::optional<SqliteArguments>& arguments,
                         std::size_t offset);

}  // namespace execute

}  // namespace vorn::sqlite
