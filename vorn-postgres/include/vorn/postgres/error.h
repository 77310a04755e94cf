#pragma once
// PgDatabaseError: an error the server reported in an ErrorResponse, behind the core's
// DatabaseError interface; it owns the decoded Notice and reads its fields on demand.
// Immutable, so it may be shared between threads.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vorn/core/error.h"
#include "vorn/postgres/message/response.h"

namespace vorn::postgres {

// Where in the SQL text the error occurred.
struct PgErrorPosition {
  // A position in the statement the client sent.
  struct Original {
    std::size_t position;
  };
  // A position in an internally generated command; `query` borrows the error's body.
  struct Internal {
    std::size_t position;
    std::string_view query;
  };
  std::variant<Original, Internal> value;

  // Original(15), Internal { position: 3, query: "SELECT 1" }
  std::string debug() const;
};

class PgDatabaseError final : public DatabaseError {
 public:
  static constexpr BackendMessageFormat FORMAT = BackendMessageFormat::ErrorResponse;

  explicit PgDatabaseError(Notice notice) : notice_(std::move(notice)) {}
  static Result<PgDatabaseError> decode_body(Bytes body);

  PgSeverity severity() const { return notice_.severity(); }
  std::string_view code_text() const { return notice_.code(); }
  std::string_view message_text() const { return notice_.message(); }
  std::optional<std::string_view> detail() const { return notice_.get('D'); }
  std::optional<std::string_view> hint() const { return notice_.get('H'); }
  std::optional<PgErrorPosition> position() const;
  std::optional<std::string_view> where() const { return notice_.get('W'); }
  std::optional<std::string_view> schema() const { return notice_.get('s'); }
  std::optional<std::string_view> table_name() const { return notice_.get('t'); }
  std::optional<std::string_view> column() const { return notice_.get('c'); }
  std::optional<std::string_view> data_type() const { return notice_.get('d'); }
  std::optional<std::string_view> constraint_name() const { return notice_.get('n'); }
  std::optional<std::string_view> file() const { return notice_.get('F'); }
  std::optional<std::size_t> line() const;
  std::optional<std::string_view> routine() const { return notice_.get('R'); }
  const Notice& notice() const { return notice_; }

  // DatabaseError
  std::string message() const override { return std::string(message_text()); }
  // Always present; empty when the server sent no code.
  std::optional<std::string> code() const override { return std::string(code_text()); }
  DatabaseErrorKind kind() const override;
  // 53300 (too many connections) and 57P03 (cannot connect now).
  bool is_transient_in_connect_phase() const override;
  std::optional<std::string> constraint() const override;
  std::optional<std::string> table() const override;

  // StdError: the message alone; the Debug form lists every field.
  std::string display() const override { return message(); }
  std::string debug() const override;

 private:
  Notice notice_;
};

}  // namespace vorn::postgres
