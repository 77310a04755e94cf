#pragma once
// StatementHandle: the owner of one prepared SQLite statement (finalized when dropped) with the
// column, binding and stepping operations of the driver; stepping waits for shared-cache locks
// through SQLite's unlock notification. VirtualStatement: a query text prepared one statement at
// a time, keeping each statement with its result columns.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/error.h"
#include "vorn/core/ustr.h"
#include "vorn/sqlite/column.h"
#include "vorn/sqlite/error.h"
#include "vorn/sqlite/type_info.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace vorn::sqlite {

// Column positions count from 0, parameter positions from 1; both at most INT32_MAX.
class StatementHandle {
 public:
  // REQUIRES: `stmt` is not null.
  explicit StatementHandle(sqlite3_stmt* stmt);
  StatementHandle(StatementHandle&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  StatementHandle& operator=(StatementHandle&& other) noexcept;
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;
  ~StatementHandle();

  sqlite3_stmt* as_ptr() const { return stmt_; }
  // The statement's SQL as SQLite keeps it (the bytes it was prepared from).
  std::string_view sql() const;
  bool read_only() const;
  sqlite3* db_handle() const;
  SqliteError last_error() const { return SqliteError::from_connection(db_handle()); }

  std::size_t column_count() const;
  // The name, invalid UTF-8 replaced by U+FFFD; a name SQLite cannot give (out of memory) is an
  // error.
  Result<std::string> column_name(std::size_t i) const;
  // SQLite's fundamental type code of the current row's value (SQLITE_NULL before the first row).
  int column_type(std::size_t i) const;
  Result<DataType> column_type_info(std::size_t i) const;
  // The declared type parsed; none when absent or not recognised.
  std::optional<DataType> column_decltype(std::size_t i) const;
  sqlite3_value* column_value(std::size_t i) const;
  // Whether the column may be NULL, from the table's column metadata; none for a column that is
  // not a plain table column or whose table is not in the schema (a table-valued function).
  Result<std::optional<bool>> column_nullable(std::size_t i) const;

  std::size_t bind_parameter_count() const;
  // Including its prefix character ("?5", ":name"); none for a nameless parameter.
  std::optional<std::string_view> bind_parameter_name(std::size_t i) const;
  int bind_null(std::size_t i);
  int bind_int(std::size_t i, std::int32_t v);
  int bind_int64(std::size_t i, std::int64_t v);
  int bind_double(std::size_t i, double v);
  int bind_text(std::size_t i, std::string_view text);
  int bind_blob(std::size_t i, std::span<const std::uint8_t> bytes);
  void clear_bindings();

  std::uint64_t changes() const;
  // True for a row, false when done.
  Expected<bool, SqliteError> step();
  Expected<void, SqliteError> reset();

 private:
  sqlite3_stmt* stmt_;
};

namespace unlock_notify {
// Waits until SQLite reports that the shared-cache lock blocking `db` is released.
Expected<void, SqliteError> wait(sqlite3* db);
}  // namespace unlock_notify

using ColumnList = std::vector<SqliteColumn>;
using ColumnNames = std::unordered_map<UStr, std::size_t, UStrHash, UStrEqual>;

// The current statement of a VirtualStatement with its shared columns.
// The handle stays valid until the next statement is prepared.
struct PreparedStatement {
  StatementHandle* handle;
  std::shared_ptr<const ColumnList> columns;
  std::shared_ptr<const ColumnNames> column_names;
};

class VirtualStatement {
 public:
  // The query trimmed of Unicode white space; "query string must be smaller than ..." when it
  // exceeds SQLite's limit.
  static Result<VirtualStatement> create(std::string_view query, bool persistent);

  // Moves to the next statement, preparing it when it is reached for the first time; none when
  // the text holds no further statement.
  Result<std::optional<PreparedStatement>> prepare_next(sqlite3* db);
  std::optional<PreparedStatement> current();
  // Back before the first statement; every prepared statement reset and its bindings cleared.
  Result<void> reset();

  std::string_view tail() const { return std::string_view(text_).substr(consumed_); }
  std::size_t prepared_count() const { return handles_.size(); }

 private:
  VirtualStatement(std::string text, bool persistent) : persistent_(persistent), text_(std::move(text)) {}

  bool persistent_;
  std::optional<std::size_t> index_;
  std::string text_;
  std::size_t consumed_ = 0;
  std::vector<StatementHandle> handles_;
  std::vector<std::shared_ptr<const ColumnList>> columns_;
  std::vector<std::shared_ptr<const ColumnNames>> column_names_;
};

}  // namespace vorn::sqlite
