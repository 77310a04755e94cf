#pragma once
// Notice: the decoded body of an ErrorResponse ('E') or NoticeResponse ('N'), a list of fields
// (a type byte and a NUL-terminated value) closed by a zero byte. It keeps the body and the
// ranges of the message and code; every other field is found on demand. Immutable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorn/postgres/message/message.h"

namespace vorn::postgres {

enum class PgSeverity { Panic, Fatal, Error, Warning, Notice, Debug, Info, Log };
std::string_view debug_name(PgSeverity severity);
// The exact upper-case wire word ("PANIC", ...), else Error::Protocol "unknown severity: {}".
Result<PgSeverity> severity_try_from(std::string_view word);

// One field of a notice body: its type byte and the range of its value within the body.
struct NoticeField {
  std::uint8_t type;
  std::size_t start;
  std::size_t end;
};

// Iterates the fields of a body; stops at the terminator, at a field without its NUL and at
// the end of the bytes. Never fails, never reads outside the bytes.
class Fields {
 public:
  explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::optional<NoticeField> next();

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

// The fixed text (no suffix) for a 'C', 'M', 'S' or 'V' value that is not UTF-8.
extern const std::string_view kNoticeNotUtf8;

class Notice {
 public:
  static constexpr BackendMessageFormat FORMAT = BackendMessageFormat::NoticeResponse;

  static Result<Notice> decode_with(Bytes body, NoContext = {});
  static Result<Notice> decode_body(Bytes body) { return decode_with(std::move(body)); }

  // From 'V', else 'S', else Log.
  PgSeverity severity() const { return severity_; }
  // The 'C' field (SQLSTATE); empty when absent.
  std::string_view code() const { return text(code_start_, code_end_); }
  // The 'M' field; empty when absent.
  std::string_view message() const { return text(message_start_, message_end_); }
  Fields fields() const { return Fields(body_.span()); }
  // The value of the first field of this type, searched from the start of the body.
  std::optional<std::span<const std::uint8_t>> get_raw(std::uint8_t type) const;
  // get_raw as text; none when absent or not UTF-8.
  std::optional<std::string_view> get(std::uint8_t type) const;
  const Bytes& body() const { return body_; }

 private:
  Notice(Bytes body, PgSeverity severity) : body_(std::move(body)), severity_(severity) {}
  std::string_view text(std::size_t start, std::size_t end) const {
    return body_.view().substr(start, end - start);
  }

  Bytes body_;
  PgSeverity severity_;
  std::size_t message_start_ = 0, message_end_ = 0;
  std::size_t code_start_ = 0, code_end_ = 0;
};

}  // namespace vorn::postgres
