/*
 * Opens a SQLite connection from connect options and keeps what must live as long as it does: the
 * raw handle, the callbacks SQLite calls and the statements made for it.
 * EstablishParams::from_options turns the options into flags, a filename and a checked extension
 * list without opening anything; establish then does the opening and setup and returns a
 * ConnectionState. SQLite holds the bare address of each boxed callback, so a box may be freed
 * only once SQLite has been given another one or none. Teardown runs in a fixed order: statements,
 * callbacks, then the handle.
 */
#include "vorn/sqlite/connection.h"

#include <sqlite3.h>

#include <climits>
#include <map>

#include <fmt/format.h>

#include "vorn/core/bug.h"
#include "vorn/core/form_urlencoded.h"
#include "vorn/core/io_error.h"
#include "vorn/core/log.h"
#include "vorn/core/utf8.h"

namespace vorn::sqlite {

namespace {

constexpr std::string_view kSqliteVersion = "3.46.0";

Error invalid_data(std::string_view text) {
  return Error(IoError::custom(IoErrorKind::InvalidData, BoxDynError(std::string(text))));
}

// Every byte but ASCII letters and digits as "%XX".
void append_path_encoded(std::string& out, std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : path) {
    // Plain char may be signed, and a byte such as 0xC3 would then be negative and index outside
    // kHex.
    auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) {
      out.push_back(c);
    } else {
      // A slash is 0x2F, so the high half gives '2' and the low half 'F': "%2F". Encoding '?' and
      // '#' as well keeps them from ending the path inside the URI.
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
}

// The library linked in must be the one the bytecode analysis is written against.
Result<void> check_library_version() {
  // Evaluated on the first call only; the linked library cannot change while the process runs.
  static const bool ok = std::string_view(sqlite3_libversion()) == kSqliteVersion;
  if (!ok) {
    return unexpected(Error::config(BoxDynError(
        fmt::format("vorn needs SQLite {}, but the linked SQLite library is {}", kSqliteVersion, sqlite3_libversion()))));
  }
  return {};
}

}  // namespace

ConnectionHandle::ConnectionHandle(sqlite3* db) : db_(db) {
  if (db == nullptr) bug("ConnectionHandle of a null connection");
}

ConnectionHandle::~ConnectionHandle() {
  // A handle that was moved from owns nothing.
  if (db_ == nullptr) return;
  // Every statement is finalized before this runs; a failed close would leave one open.
  if (sqlite3_close(db_) != SQLITE_OK) {
    VORN_LOG(log::Level::Error, "vorn_sqlite::connection", "vorn_sqlite::connection::handle",
             "closing the SQLite connection failed: {}", sqlite3_errmsg(db_));
    // sqlite3_close refuses while a statement is open and leaves the connection as it was. The v2
    // call accepts it and frees it after the last statement, so the error text has to be read
    // before this.
    sqlite3_close_v2(db_);
  }
}

std::int64_t ConnectionHandle::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

namespace {

// The callbacks must not let an exception escape into SQLite.
extern "C" int progress_trampoline(void* context) {
  try {
    // The context is the address of the boxed callback. A nonzero return makes SQLite interrupt
    // the running statement.
    return (*static_cast<std::function<bool()>*>(context))() ? 1 : 0;
  } catch (...) {
    // A throwing callback counts as a request to stop.
    return 1;
  }
}

extern "C" void update_trampoline(void* context, int operation, const char* database, const char* table,
                                  sqlite3_int64 rowid) {
  try {
    (*static_cast<std::function<void(const UpdateHookResult&)>*>(context))(
        UpdateHookResult{operation, utf8_lossy(database), utf8_lossy(table), rowid});
  } catch (...) {
  }
}

extern "C" int commit_trampoline(void* context) {
  try {
    return (*static_cast<std::function<bool()>*>(context))() ? 1 : 0;
  } catch (...) {
    // Nonzero turns the commit into a rollback, so a callback that throws refuses the commit.
    return 1;
  }
}

extern "C" void rollback_trampoline(void* context) {
  try {
    (*static_cast<std::function<void()>*>(context))();
  } catch (...) {
  }
}

}  // namespace

ConnectionState::~ConnectionState() {
  // Finalizing a running statement can still end its transaction and call a hook, so the callbacks
  // must be alive here. The handle, a member, closes after this body.
  statements.clear();
  if (handle.as_ptr() == nullptr) return;  // moved from
  remove_progress_handler();
  remove_update_hook();
  remove_commit_hook();
  remove_rollback_hook();
}

// SQLite is pointed at the new box before the assignment frees the old one, so it never holds a
// dangling address; the other setters keep the same order. The period counts virtual machine
// instructions, and SQLite treats one below 1 as no handler.
void ConnectionState::set_progress_handler(int period, std::function<bool()> callback) {
  auto boxed = std::make_unique<std::function<bool()>>(std::move(callback));
  sqlite3_progress_handler(as_ptr(), period, &progress_trampoline, boxed.get());
  progress_handler_ = std::move(boxed);
  progress_period_ = period;
}

void ConnectionState::set_update_hook(std::function<void(const UpdateHookResult&)> callback) {
  auto boxed = std::make_unique<std::function<void(const UpdateHookResult&)>>(std::move(callback));
  sqlite3_update_hook(as_ptr(), &update_trampoline, boxed.get());
  update_hook_ = std::move(boxed);
}

void ConnectionState::set_commit_hook(std::function<bool()> callback) {
  auto boxed = std::make_unique<std::function<bool()>>(std::move(callback));
  sqlite3_commit_hook(as_ptr(), &commit_trampoline, boxed.get());
  commit_hook_ = std::move(boxed);
}

void ConnectionState::set_rollback_hook(std::function<void()> callback) {
  auto boxed = std::make_unique<std::function<void()>>(std::move(callback));
  sqlite3_rollback_hook(as_ptr(), &rollback_trampoline, boxed.get());
  rollback_hook_ = std::move(boxed);
}

// Unregisters before freeing. With no callback held it returns early, so a handler registered
// directly with SQLite stays in place.
void ConnectionState::remove_progress_handler() {
  if (!progress_handler_) return;
  sqlite3_progress_handler(as_ptr(), 0, nullptr, nullptr);
  progress_handler_.reset();
}

ConnectionState::ProgressHandler ConnectionState::take_progress_handler() {
  ProgressHandler taken;
  if (!progress_handler_) return taken;
  taken.period = progress_period_;
  // Moved out first, because the removal below frees the box.
  taken.callback = std::move(*progress_handler_);
  remove_progress_handler();
  return taken;
}

// An empty callback is what take_progress_handler returns when none was set, so restoring it
// clears whatever was set in between.
void ConnectionState::restore_progress_handler(ProgressHandler handler) {
  if (handler.callback)
    set_progress_handler(handler.period, std::move(handler.callback));
  else
    remove_progress_handler();
}

void ConnectionState::remove_update_hook() {
  if (!update_hook_) return;
  sqlite3_update_hook(as_ptr(), nullptr, nullptr);
  update_hook_.reset();
}

void ConnectionState::remove_commit_hook() {
  if (!commit_hook_) return;
  sqlite3_commit_hook(as_ptr(), nullptr, nullptr);
  commit_hook_.reset();
}

void ConnectionState::remove_rollback_hook() {
  if (!rollback_hook_) return;
  sqlite3_rollback_hook(as_ptr(), nullptr, nullptr);
  rollback_hook_.reset();
}

// Returns a statement owned by this object. A persistent one lives in the cache until it is
// evicted or cleared; any other, or a persistent one while the cache is disabled, sits in the
// single temporary slot and is gone at the next such call.
Result<VirtualStatement*> Statements::get(std::string_view query, bool persistent) {
  if (persistent && cached_.is_enabled()) {
    bool was_cached = cached_.contains_key(query);
    if (!was_cached) {
      VirtualStatement statement = VORN_TRY(VirtualStatement::create(query, true));
      cached_.insert(query, std::move(statement));
    }
    VirtualStatement* statement = cached_.get_mut(query);
    if (statement == nullptr) bug("statement missing from the cache right after its insertion");
    // A reused statement may have been left partway through its rows; a newly created one needs no
    // reset.
    if (was_cached) VORN_TRY(statement->reset());
    return statement;
  }
  // Created before the slot is emptied, so a failure here leaves the earlier temporary statement
  // intact.
  VirtualStatement statement = VORN_TRY(VirtualStatement::create(query, false));
  temp_.reset();
  temp_.emplace(std::move(statement));
  return &*temp_;
}

void Statements::clear() {
  cached_.clear();
  temp_.reset();
}

Result<void> sqlite3_set_load_extension(sqlite3* db, SqliteLoadExtensionMode mode) {
  // This switches the C function sqlite3_load_extension alone, not the SQL function
  // load_extension().
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, static_cast<int>(mode), nullptr) != SQLITE_OK) {
    return unexpected(Error(SqliteError::from_connection(db)));
  }
  return {};
}

Result<EstablishParams> EstablishParams::from_options(const SqliteConnectOptions& options) {
  if (!is_valid_utf8(options.filename)) return unexpected(invalid_data("filename passed to SQLite must be valid UTF-8"));
  EstablishParams params;
  // Exactly one access mode is chosen, and read_only wins over create_if_missing. SQLITE_OPEN_URI
  // is needed for the "file:" names built below.
  params.open_flags = SQLITE_OPEN_URI | (options.serialized ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX) |
                      (options.read_only           ? SQLITE_OPEN_READONLY
                       : options.create_if_missing ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                   : SQLITE_OPEN_READWRITE) |
                      (options.in_memory ? SQLITE_OPEN_MEMORY : 0) |
                      (options.shared_cache ? SQLITE_OPEN_SHAREDCACHE : SQLITE_OPEN_PRIVATECACHE);
  // The map sorts by name, so the query order is stable. With immutable set, "a b.db" becomes
  // "file:a%20b%2Edb?immutable=true".
  std::map<std::string_view, std::string_view> query_params;
  if (options.immutable) query_params.emplace("immutable", "true");
  if (options.vfs) query_params.emplace("vfs", *options.vfs);
  if (query_params.empty()) {
    params.filename = options.filename;
  } else {
    params.filename = "file:";
    append_path_encoded(params.filename, options.filename);
    params.filename.push_back('?');
    bool first = true;
    for (auto [name, value] : query_params) {
      if (!first) params.filename.push_back('&');
      first = false;
      append_form_urlencoded(params.filename, name);
      params.filename.push_back('=');
      append_form_urlencoded(params.filename, value);
    }
  }
  // establish passes c_str(), which SQLite reads only up to the first nul, so a longer name would
  // open a different file.
  if (params.filename.find('\0') != std::string::npos) {
    return unexpected(invalid_data("filename passed to SQLite must not contain nul bytes"));
  }
  for (const auto& [name, entry] : options.extensions) {
    if (entry && entry->find('\0') != std::string::npos) {
      return unexpected(invalid_data("extension entrypoint names passed to SQLite must not contain nul bytes"));
    }
    if (name.find('\0') != std::string::npos) {
      return unexpected(invalid_data("extension names passed to SQLite must not contain nul bytes"));
    }
    params.extensions.emplace_back(name, entry);
  }
  params.busy_timeout = options.busy_timeout;
  params.statement_cache_capacity = options.statement_cache_capacity;
  params.log_settings = options.log_settings;
  return params;
}

Result<ConnectionState> EstablishParams::establish() const {
  VORN_TRY(check_library_version());
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(filename.c_str(), &db, open_flags, nullptr);
  if (db == nullptr) {
    return unexpected(Error(IoError::custom(
        IoErrorKind::OutOfMemory, BoxDynError("SQLite is unable to allocate memory to hold the sqlite3 object"))));
  }
  // Even a failed open usually yields a connection that must be closed. Owning it before rc is
  // checked makes every early return below close it.
  ConnectionHandle handle(db);
  if (rc != SQLITE_OK) return unexpected(Error(handle.expect_error()));
  // Errors then carry the detailed code, such as 531 (19 + 2 * 256) for a commit refused by a
  // hook, instead of plain 19.
  sqlite3_extended_result_codes(db, 1);
  if (!extensions.empty()) {
    VORN_TRY(sqlite3_set_load_extension(db, SqliteLoadExtensionMode::Enable));
    for (const auto& [name, entry] : extensions) {
      char* message = nullptr;
      // Without an entry name SQLite picks the entry point itself. The message is SQLite's
      // allocation, so it is released with sqlite3_free once its text has been used.
      if (sqlite3_load_extension(db, name.c_str(), entry ? entry->c_str() : nullptr, &message) != SQLITE_OK) {
        SqliteError error = handle.expect_error();
        if (message != nullptr) {
          error = error.with_message(utf8_lossy(message));
          sqlite3_free(message);
        }
        return unexpected(Error(std::move(error)));
      }
    }
    VORN_TRY(sqlite3_set_load_extension(db, SqliteLoadExtensionMode::Disable));
  }
  // Whole milliseconds; the seconds are bounded before they are multiplied.
  if (busy_timeout.secs > static_cast<std::uint64_t>(INT_MAX) / 1000 + 1 ||
      busy_timeout.secs * 1000 + busy_timeout.nanos / 1000000 > static_cast<std::uint64_t>(INT_MAX)) {
    return unexpected(Error::config(BoxDynError(fmt::format("busy timeout of {} does not fit SQLite", busy_timeout.debug()))));
  }
  // The cast cannot overflow after the check: the longest timeout accepted is 2147483 s and 647
  // ms. Parts of a millisecond are dropped, so 999,999 ns gives 0, which means no waiting at all.
  int ms = static_cast<int>(busy_timeout.secs * 1000 + busy_timeout.nanos / 1000000);
  if (sqlite3_busy_timeout(db, ms) != SQLITE_OK) return unexpected(Error(handle.expect_error()));
  return ConnectionState(std::move(handle), statement_cache_capacity, log_settings);
}

}  // namespace vorn::sqlite
