#pragma once
// SqliteError: a failure the SQLite library reported on a connection (extended result code and
// message), travelling as Error::Database. Plain data, valid after the connection is closed.

#include <cstdint>
#include <optional>
#include <string>

#include "vorn/core/error.h"

struct sqlite3;

namespace vorn::sqlite {

class SqliteError final : public DatabaseError {
 public:
  SqliteError(std::int32_t code, std::string message) : code_(code), message_(std::move(message)) {}

  // The connection's error; none when its extended error code is 0.
  static std::optional<SqliteError> try_new(sqlite3* db);
  // The connection's error right after a library call on it failed. A connection without an
  // error code then (an invariant failure) gives code SQLITE_INTERNAL, "There should be an error".
  static SqliteError from_connection(sqlite3* db);

  SqliteError with_message(std::string message) const { return SqliteError(code_, std::move(message)); }
  std::int32_t extended_code() const { return code_; }

  // "(code: 2067) UNIQUE constraint failed: t.a"
  std::string display() const override;
  std::string debug() const override;
  std::string message() const override { return message_; }
  std::optional<std::string> code() const override { return std::to_string(code_); }
  DatabaseErrorKind kind() const override;

 private:
  std::int32_t code_;
  std::string message_;
};

// A driver refusal: Error::Protocol with the text and the fixed source location appended.
Error driver_error(std::string_view text, std::string_view location);

}  // namespace vorn::sqlite
