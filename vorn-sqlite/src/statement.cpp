/*
 * Wraps SQLite prepared statements and runs through a query string that may hold several of them.
 * VirtualStatement trims the text, and prepare_next compiles one statement at a time, keeping its
 * handle and column data so that a later run after reset reuses them. StatementHandle owns one
 * sqlite3_stmt and passes binds, steps and column reads to SQLite. When a step meets a
 * shared-cache lock, it blocks in unlock_notify::wait until the other connection lets go, then
 * tries again.
 */
#include "vorn/sqlite/statement.h"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <climits>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "vorn/core/bug.h"
#include "vorn/core/utf8.h"

namespace vorn::sqlite {

namespace {

// SQLite takes positions as int. A larger value is treated as a programming error, since a plain
// cast could wrap to a negative or to another valid position.
int pos(std::size_t i) {
  if (i > static_cast<std::size_t>(INT_MAX)) bug(fmt::format("SQLite position out of range: {}", i));
  return static_cast<int>(i);
}

}  // namespace

// The handle takes ownership: the destructor finalizes the statement, so the caller must not do so
// as well.
StatementHandle::StatementHandle(sqlite3_stmt* stmt) : stmt_(stmt) {
  if (stmt == nullptr) bug("StatementHandle of a null statement");
}

StatementHandle& StatementHandle::operator=(StatementHandle&& other) noexcept {
  if (this != &other) {
    // The old statement is finalized before the new one is taken over. Without the self-check
    // above, assigning a handle to itself would destroy the statement it still holds. The source
    // is left null, which sqlite3_finalize accepts as a no-op.
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

// The result only repeats the error of the last step, which was reported then.
StatementHandle::~StatementHandle() { sqlite3_finalize(stmt_); }

// The view points into memory owned by the statement and ends with it. A null text is mapped to an
// empty view because a string_view must not be built from a null pointer.
std::string_view StatementHandle::sql() const {
  const char* text = sqlite3_sql(stmt_);
  return text == nullptr ? std::string_view() : std::string_view(text);
}

bool StatementHandle::read_only() const { return sqlite3_stmt_readonly(stmt_) != 0; }
sqlite3* StatementHandle::db_handle() const { return sqlite3_db_handle(stmt_); }
std::size_t StatementHandle::column_count() const { return static_cast<std::size_t>(sqlite3_column_count(stmt_)); }

// Returns an owned copy, since SQLite may release its own name buffer on a later call. A null
// name, as after a failed allocation, becomes an error.
Result<std::string> StatementHandle::column_name(std::size_t i) const {
  const char* name = sqlite3_column_name(stmt_, pos(i));
  if (name == nullptr) {
    return unexpected(driver_error(fmt::format("SQLite gave no name for column {}", i),
                                   "vorn_sqlite::statement::handle:112"));
  }
  return utf8_lossy(name);
}

int StatementHandle::column_type(std::size_t i) const { return sqlite3_column_type(stmt_, pos(i)); }

Result<DataType> StatementHandle::column_type_info(std::size_t i) const {
  int code = column_type(i);
  // SQLite's type codes run from SQLITE_INTEGER (1) to SQLITE_NULL (5); the check keeps other
  // codes away from data_type_from_code.
  if (code < SQLITE_INTEGER || code > SQLITE_NULL) {
    return unexpected(driver_error(fmt::format("unknown data type code {}", code), "vorn_sqlite::type_info:38"));
  }
  return data_type_from_code(code);
}

// An expression such as a + 1 has no declared type, and a declared type may be one that
// data_type_from_str rejects. Both give nullopt, and prepare_next then falls back to
// column_type_info.
std::optional<DataType> StatementHandle::column_decltype(std::size_t i) const {
  const char* declared = sqlite3_column_decltype(stmt_, pos(i));
  if (declared == nullptr) return std::nullopt;
  auto type = data_type_from_str(declared);
  if (!type) return std::nullopt;
  return *type;
}

sqlite3_value* StatementHandle::column_value(std::size_t i) const { return sqlite3_column_value(stmt_, pos(i)); }

// The answer has three states: true, false, or nullopt when nothing is known. A column computed by
// an expression has no table of origin and so gives nullopt.
Result<std::optional<bool>> StatementHandle::column_nullable(std::size_t i) const {
  const char* db_name = sqlite3_column_database_name(stmt_, pos(i));
  const char* table = sqlite3_column_table_name(stmt_, pos(i));
  const char* origin = sqlite3_column_origin_name(stmt_, pos(i));
  if (db_name == nullptr || table == nullptr || origin == nullptr) return std::optional<bool>();
  int not_null = 0;
  int rc = sqlite3_table_column_metadata(db_handle(), db_name, table, origin, nullptr, nullptr, &not_null, nullptr,
                                         nullptr);
  if (rc != SQLITE_OK) {
    // Taken before the second lookup below, because that call replaces the error stored on the
    // connection.
    SqliteError error = last_error();
    // A table-valued function (json_each, pragma_table_info: an eponymous virtual table) is not
    // in the schema, and nothing is known of its columns.
    bool table_exists = sqlite3_table_column_metadata(db_handle(), db_name, table, nullptr, nullptr, nullptr, nullptr,
                                                      nullptr, nullptr) == SQLITE_OK;
    if (!table_exists) return std::optional<bool>();
    return unexpected(Error(std::move(error)));
  }
  return std::optional<bool>(not_null == 0);
}

std::size_t StatementHandle::bind_parameter_count() const {
  return static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt_));
}

// Parameter positions start at 1, while column positions start at 0. A plain ? has no name and
// gives nullopt; a named one keeps its leading character, as in :id.
std::optional<std::string_view> StatementHandle::bind_parameter_name(std::size_t i) const {
  const char* name = sqlite3_bind_parameter_name(stmt_, pos(i));
  if (name == nullptr) return std::nullopt;
  return std::string_view(name);
}

// The bind methods return SQLite's result code unchanged, so the caller has to check it.
int StatementHandle::bind_null(std::size_t i) { return sqlite3_bind_null(stmt_, pos(i)); }
int StatementHandle::bind_int(std::size_t i, std::int32_t v) { return sqlite3_bind_int(stmt_, pos(i), v); }
int StatementHandle::bind_int64(std::size_t i, std::int64_t v) { return sqlite3_bind_int64(stmt_, pos(i), v); }
int StatementHandle::bind_double(std::size_t i, double v) { return sqlite3_bind_double(stmt_, pos(i), v); }

int StatementHandle::bind_text(std::size_t i, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
  // away before the statement is stepped.
  return sqlite3_bind_text64(stmt_, pos(i), text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int StatementHandle::bind_blob(std::size_t i, std::span<const std::uint8_t> bytes) {
  return sqlite3_bind_blob64(stmt_, pos(i), bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

void StatementHandle::clear_bindings() { sqlite3_clear_bindings(stmt_); }

// SQLite keeps this count per connection, so it must be read before another statement on the same
// connection changes rows.
std::uint64_t StatementHandle::changes() const { return static_cast<std::uint64_t>(sqlite3_changes64(db_handle())); }

// Returns true when a row is ready and false when the statement has finished. The loop repeats
// just for the shared-cache lock; other results leave it.
Expected<bool, SqliteError> StatementHandle::step() {
  while (true) {
    int rc = sqlite3_step(stmt_);
    switch (rc) {
      case SQLITE_ROW:
        return true;
      case SQLITE_DONE:
        return false;
      case SQLITE_LOCKED_SHAREDCACHE: {
        auto waited = unlock_notify::wait(db_handle());
        if (!waited) return unexpected(std::move(waited).error());
        // After the lock error the statement has to be reset before it can be stepped again. Its
        // bindings survive the reset, so the retry runs with the same values.
        sqlite3_reset(stmt_);
        continue;
      }
      case SQLITE_MISUSE:
        // Misuse gets a fixed text because SQLite does not promise to record such an error on the
        // connection.
        return unexpected(SqliteError(SQLITE_MISUSE, "the statement cannot be stepped: misuse of the SQLite API"));
      default:
        return unexpected(last_error());
    }
  }
}

Expected<void, SqliteError> StatementHandle::reset() {
  // sqlite3_reset returns the failure of the preceding step again, so an error here need not mean
  // that the reset itself failed.
  if (sqlite3_reset(stmt_) != SQLITE_OK) return unexpected(last_error());
  return {};
}

namespace unlock_notify {

namespace {

// A one-shot signal that lives on the stack of the waiting thread.
struct Notify {
  std::mutex mutex;
  std::condition_variable condvar;
  // Remembers a signal that arrives before wait begins, and lets wait ignore spurious wake-ups.
  bool fired = false;

  void fire() {
    std::lock_guard lock(mutex);
    fired = true;
    // Notifying while the mutex is held keeps the waiter from returning and destroying this object
    // while the condition variable is still in use.
    condvar.notify_one();
  }
  void wait() {
    std::unique_lock lock(mutex);
    condvar.wait(lock, [this] { return fired; });
  }
};

// SQLite may report several blocked connections in one call, so each context in the array is
// woken.
extern "C" void unlock_notify_cb(void** contexts, int count) {
  for (int i = 0; i < count; ++i) static_cast<Notify*>(contexts[i])->fire();
}

}  // namespace

Expected<void, SqliteError> wait(sqlite3* db) {
  Notify notify;
  // On failure, for example when waiting would deadlock, no callback is registered. Returning at
  // once is then required, since nothing would ever wake this thread. On success the callback may
  // run before the call returns.
  if (sqlite3_unlock_notify(db, &unlock_notify_cb, &notify) != SQLITE_OK) {
    return unexpected(SqliteError::from_connection(db));
  }
  notify.wait();
  return {};
}

}  // namespace unlock_notify

namespace {

// sqlite3_prepare_v3 takes the length as an int.
constexpr std::size_t kMaxQueryLen = static_cast<std::size_t>(INT_MAX);

// decode_front gives a negative value for invalid UTF-8, which must not reach the ICU lookup and
// does not count as white space.
bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// The code point that `window` begins with and its length in bytes (U+FFFD-like negative for
// an invalid sequence).
std::pair<UChar32, std::size_t> decode_front(std::string_view window) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(window.data());
  int32_t i = 0;
  UChar32 c;
  // Four bytes is the longest UTF-8 sequence. The window must not be empty, because U8_NEXT reads
  // a byte without checking.
  U8_NEXT(bytes, i, static_cast<int32_t>(std::min<std::size_t>(window.size(), 4)), c);
  return {c, static_cast<std::size_t>(i)};
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto [c, len] = decode_front(text.substr(start, 4));
    if (!is_white_space(c)) break;
    start += len;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Steps back over at most three continuation bytes to find where the last character starts.
    // For U+3000, bytes E3 80 80, p moves from the last 80 to E3 and all three bytes are decoded
    // together.
    std::size_t p = end - 1;
    while (p > start && end - p < 4 && (static_cast<std::uint8_t>(text[p]) & 0xC0) == 0x80) --p;
    auto [c, len] = decode_front(text.substr(p, end - p));
    // A length mismatch means that the tail is not one whole character. With a space followed by a
    // stray 80, decoding gives length 1 out of 2, so trimming stops and the bad byte stays for
    // SQLite to judge.
    if (len != end - p || !is_white_space(c)) break;
    end = p;
  }
  return text.substr(start, end - start);
}

// The length of the white space, comments and semicolons at the start of `text`: what SQLite
// skips before a statement. Skipping them here keeps them out of the statement's own SQL text,
// which is run again behind EXPLAIN.
std::size_t empty_prefix(std::string_view text) {
  // For "; -- x", a newline and "SELECT 1", the result is 7, the index of the S.
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ';') {
      ++i;
    } else if (text.substr(i, 2) == "--") {
      std::size_t end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else if (text.substr(i, 2) == "/*") {
      std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      break;
    }
  }
  return i;
}

// Prepares the first statement of the tail; consumes what SQLite read.
Result<std::optional<StatementHandle>> prepare(sqlite3* db, std::string_view text, std::size_t& consumed,
                                               bool persistent) {
  unsigned flags = persistent ? SQLITE_PREPARE_PERSISTENT : 0;
  while (consumed < text.size()) {
    consumed += empty_prefix(text.substr(consumed));
    // Nothing but blanks and comments was left. The caller sees nullopt with the whole text
    // consumed and stops.
    if (consumed == text.size()) break;
    std::string_view tail = text.substr(consumed);
    if (tail.size() > kMaxQueryLen) {
      return unexpected(driver_error(
          fmt::format("query string too large for SQLite3 API ({} bytes); try breaking it into smaller chunks "
                      "(< 2 GiB), executed separately",
                      tail.size()),
          "vorn_sqlite::statement::r#virtual:167"));
    }
    sqlite3_stmt* stmt = nullptr;
    const char* end = nullptr;
    int rc = sqlite3_prepare_v3(db, tail.data(), static_cast<int>(tail.size()), flags, &stmt, &end);
    if (rc != SQLITE_OK) return unexpected(Error(SqliteError::from_connection(db)));
    // SQLite sets end just past the statement it compiled, so the next call resumes there. After
    // an error consumed stays at the start of the failing statement.
    consumed += static_cast<std::size_t>(end - tail.data());
    if (stmt != nullptr) return std::optional<StatementHandle>(StatementHandle(stmt));
  }
  return std::optional<StatementHandle>();
}

}  // namespace

Result<VirtualStatement> VirtualStatement::create(std::string_view query, bool persistent) {
  // Trimming comes before the size check, so surrounding white space does not count towards the
  // limit.
  std::string_view trimmed = trim_white_space(query);
  if (trimmed.size() > kMaxQueryLen) {
    return unexpected(driver_error(fmt::format("query string must be smaller than {} bytes", kMaxQueryLen),
                                   "vorn_sqlite::statement::r#virtual:60"));
  }
  return VirtualStatement(std::string(trimmed), persistent);
}

Result<std::optional<PreparedStatement>> VirtualStatement::prepare_next(sqlite3* db) {
  // The first call after creation or reset selects index 0. Later calls move on by one but stop at
  // handles_.size(): with two handles the index goes 0, 1, 2 and stays at 2.
  index_ = index_ ? std::min(*index_ + 1, handles_.size()) : 0;
  // A statement that already has a handle skips this loop, so a second run compiles nothing again.
  while (*index_ >= handles_.size()) {
    if (tail().empty()) return std::optional<PreparedStatement>();
    auto handle = VORN_TRY(prepare(db, text_, consumed_, persistent_));
    if (!handle) continue;
    auto columns = std::make_shared<ColumnList>();
    auto names = std::make_shared<ColumnNames>();
    std::size_t n = handle->column_count();
    columns->reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::string name = VORN_TRY(handle->column_name(i));
      std::optional<DataType> type = handle->column_decltype(i);
      if (!type) type = VORN_TRY(handle->column_type_info(i));
      UStr key(std::move(name));
      // The list keeps columns in order, while the map finds them by name. For duplicate names the
      // last position wins: in SELECT 1 AS a, 2 AS a the name leads to 1.
      columns->emplace_back(key, i, SqliteTypeInfo(*type));
      (*names)[key] = i;
    }
    // The three containers are extended together, after the steps that can return an error, so one
    // index fits them all.
    handles_.push_back(std::move(*handle));
    columns_.push_back(std::move(columns));
    column_names_.push_back(std::move(names));
  }
  return current();
}

// The result holds the address of an element in handles_, which prepare_next extends, together
// with shared ownership of the column data.
std::optional<PreparedStatement> VirtualStatement::current() {
  if (!index_ || *index_ >= handles_.size()) return std::nullopt;
  return PreparedStatement{&handles_[*index_], columns_[*index_], column_names_[*index_]};
}

Result<void> VirtualStatement::reset() {
  // Clearing the index sends the next prepare_next back to the first statement. The handles and
  // the consumed position stay, so what was compiled is reused.
  index_.reset();
  for (StatementHandle& handle : handles_) {
    auto r = handle.reset();
    if (!r) return unexpected(Error(std::move(r).error()));
    // sqlite3_reset keeps bound values, so they are cleared separately; otherwise an unbound
    // parameter would reuse the value from the previous run.
    handle.clear_bindings();
  }
  return {};
}

}  // namespace vorn::sqlite
