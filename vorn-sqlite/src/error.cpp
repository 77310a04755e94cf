/*
 * Turns the failure recorded on a SQLite connection into a SqliteError that carries the extended
 * result code and a copy of the message. try_new reads that state, and from_connection builds on
 * it for callers that already know a call failed. kind then sorts the code into the constraint
 * kinds callers can test without knowing SQLite's numbers.
 */
#include "vorn/sqlite/error.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "vorn/core/text.h"
#include "vorn/core/utf8.h"

namespace vorn::sqlite {

// Reads the state of the most recent call on db, so call it before another SQLite call overwrites
// the code and message.
std::optional<SqliteError> SqliteError::try_new(sqlite3* db) {
  int code = sqlite3_extended_errcode(db);
  if (code == 0) return std::nullopt;
  const char* msg = sqlite3_errmsg(db);
  // SQLite's messages quote names from the SQL, which SQLite does not validate as UTF-8.
  return SqliteError(code, msg == nullptr ? std::string("assertion failed: !msg.is_null()") : utf8_lossy(msg));
}

SqliteError SqliteError::from_connection(sqlite3* db) {
  auto error = try_new(db);
  // Reported, not thrown: the caller already is on its failure path.
  if (!error) return SqliteError(SQLITE_INTERNAL, "There should be an error");
  return std::move(*error);
}

std::string SqliteError::display() const { return fmt::format("(code: {}) {}", code_, message_); }

std::string SqliteError::debug() const {
  return DebugStruct("SqliteError").field("code", std::to_string(code_)).field("message", debug_str(message_)).finish();
}

DatabaseErrorKind SqliteError::kind() const {
  // Matches extended codes only: the primary SQLITE_CONSTRAINT (19) alone falls to Other.
  switch (code_) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
      return DatabaseErrorKind::Unique;
    case SQLITE_CONSTRAINT_FOREIGNKEY:
      return DatabaseErrorKind::ForeignKey;
    case SQLITE_CONSTRAINT_NOTNULL:
      return DatabaseErrorKind::NotNull;
    case SQLITE_CONSTRAINT_CHECK:
      return DatabaseErrorKind::Check;
    default:
      return DatabaseErrorKind::Other;
  }
}

Error driver_error(std::string_view text, std::string_view location) {
  return Error::protocol(fmt::format("{} ({})", text, location));
}

}  // namespace vorn::sqlite
