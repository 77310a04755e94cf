#pragma once
// Opening a SQLite connection: EstablishParams derived from the connect options (open flags, the
// file name or "file:" URI, extensions), and ConnectionState, one open connection with its
// statement store. Dropping the state finalizes every statement, then closes the database.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/connection.h"
#include "vorn/core/duration.h"
#include "vorn/core/error.h"
#include "vorn/core/statement_cache.h"
#include "vorn/sqlite/error.h"
#include "vorn/sqlite/options.h"
#include "vorn/sqlite/statement.h"

struct sqlite3;

namespace vorn::sqlite {

// Owns one open sqlite3 connection; closes it when dropped.
class ConnectionHandle {
 public:
  // REQUIRES: `db` is not null.
  explicit ConnectionHandle(sqlite3* db);
  ConnectionHandle(ConnectionHandle&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  ConnectionHandle& operator=(ConnectionHandle&&) = delete;
  ConnectionHandle(const ConnectionHandle&) = delete;
  ~ConnectionHandle();

  sqlite3* as_ptr() const { return db_; }
  std::optional<SqliteError> last_error() const { return SqliteError::try_new(db_); }
  SqliteError expect_error() const { return SqliteError::from_connection(db_); }
  std::int64_t last_insert_rowid() const;

 private:
  sqlite3* db_;
};

// The statement store of one connection: persistent statements in an LRU cache by query text,
// the last non-persistent one in `temp`.
class Statements {
 public:
  explicit Statements(std::size_t capacity) : cached_(capacity) {}
  Result<VirtualStatement*> get(std::string_view query, bool persistent);
  void clear();

 private:
  StatementCache<VirtualStatement> cached_;
  std::optional<VirtualStatement> temp_;
};

class ConnectionState {
 public:
  ConnectionState(ConnectionHandle db, std::size_t statement_cache_capacity, LogSettings settings)
      : statements(statement_cache_capacity), log_settings(settings), handle(std::move(db)) {}
  ConnectionState(ConnectionState&&) = default;
  // Statements first, then the database.
  ~ConnectionState() { statements.clear(); }

  sqlite3* as_ptr() const { return handle.as_ptr(); }

  Statements statements;
  LogSettings log_settings;
  ConnectionHandle handle;
};

enum class SqliteLoadExtensionMode { Disable = 0, Enable = 1 };
Result<void> sqlite3_set_load_extension(sqlite3* db, SqliteLoadExtensionMode mode);

struct EstablishParams {
  std::string filename;
  std::int32_t open_flags = 0;
  Duration busy_timeout;
  std::size_t statement_cache_capacity = 0;
  LogSettings log_settings;
  // Extension name, then entry-point name or none.
  std::vector<std::pair<std::string, std::optional<std::string>>> extensions;

  static Result<EstablishParams> from_options(const SqliteConnectOptions& options);
  // Opens the database; SQLite failures are Error::Database and close the connection.
  Result<ConnectionState> establish() const;
};

}  // namespace vorn::sqlite
