#pragma once
// Opening a SQLite connection: EstablishParams derived from the connect options (open flags, the
// file name or "file:" URI, extensions), and ConnectionState, one open connection with its
// statement store. Dropping the state finalizes every statement, then closes the database.

#include <cstdint>
#include <functional>
#include <memory>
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

// What the update hook reports of one changed row.
struct UpdateHookResult {
  int operation;  // SQLITE_INSERT, SQLITE_UPDATE or SQLITE_DELETE
  std::string database;
  std::string table;
  std::int64_t rowid;
};

class ConnectionState {
 public:
  ConnectionState(ConnectionHandle db, std::size_t statement_cache_capacity, LogSettings settings)
      : statements(statement_cache_capacity), log_settings(settings), handle(std::move(db)) {}
  ConnectionState(ConnectionState&&) = default;
  // Statements finalized first, then the callbacks unregistered and freed, then the database
  // closed.
  ~ConnectionState();

  sqlite3* as_ptr() const { return handle.as_ptr(); }

  // Each callback is registered with SQLite while its slot holds it; setting one replaces the
  // previous. A progress handler returning true interrupts the statement; a commit hook returning
  // true turns the commit into a rollback.
  void set_progress_handler(int period, std::function<bool()> callback);
  void set_update_hook(std::function<void(const UpdateHookResult&)> callback);
  void set_commit_hook(std::function<bool()> callback);
  void set_rollback_hook(std::function<void()> callback);
  void remove_progress_handler();
  // The progress handler set, taken out of the connection (unregistered), to be put back later
  // with restore_progress_handler; an empty callback when none was set.
  struct ProgressHandler {
    int period = 0;
    std::function<bool()> callback;
  };
  ProgressHandler take_progress_handler();
  void restore_progress_handler(ProgressHandler handler);
  void remove_update_hook();
  void remove_commit_hook();
  void remove_rollback_hook();

  Statements statements;
  LogSettings log_settings;
  ConnectionHandle handle;
  // Set while an ExecuteIter borrows the connection (one at a time).
  bool borrowed = false;

 private:
  // Boxed, so the address handed to SQLite stays put when the state moves.
  std::unique_ptr<std::function<bool()>> progress_handler_;
  int progress_period_ = 0;
  std::unique_ptr<std::function<void(const UpdateHookResult&)>> update_hook_;
  std::unique_ptr<std::function<bool()>> commit_hook_;
  std::unique_ptr<std::function<void()>> rollback_hook_;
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
