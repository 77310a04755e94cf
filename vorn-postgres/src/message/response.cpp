#include "vorn/postgres/message/response.h"

#include <cstring>

#include "vorn/core/text.h"
#include "vorn/core/utf8.h"

namespace vorn::postgres {
namespace {

struct SeverityWord {
  PgSeverity severity;
  std::string_view word;
  std::string_view name;
};

constexpr SeverityWord kSeverities[] = {
    {PgSeverity::Panic, "PANIC", "Panic"},       {PgSeverity::Fatal, "FATAL", "Fatal"},
    {PgSeverity::Error, "ERROR", "Error"},       {PgSeverity::Warning, "WARNING", "Warning"},
    {PgSeverity::Notice, "NOTICE", "Notice"},    {PgSeverity::Debug, "DEBUG", "Debug"},
    {PgSeverity::Info, "INFO", "Info"},          {PgSeverity::Log, "LOG", "Log"},
};

}  // namespace

const std::string_view kNoticeNotUtf8 =
    "Postgres returned a non-UTF-8 string for its error message. This is most likely due to an error that "
    "occurred during authentication and the default lc_messages locale is not binary-compatible with UTF-8. "
    "See the server logs for the error details.";

std::string_view debug_name(PgSeverity severity) { return kSeverities[static_cast<std::size_t>(severity)].name; }

Result<PgSeverity> severity_try_from(std::string_view word) {
  for (const SeverityWord& s : kSeverities)
    if (s.word == word) return s.severity;
  return unexpected(
      Error::protocol(fmt::format("unknown severity: {} (vorn_postgres::message::response:47)", debug_str(word))));
}

std::optional<NoticeField> Fields::next() {
  if (offset_ >= bytes_.size()) return std::nullopt;
  std::uint8_t type = bytes_[offset_];
  if (type == 0) return std::nullopt;
  std::size_t start = offset_ + 1;
  const void* nul = start < bytes_.size() ? std::memchr(bytes_.data() + start, 0, bytes_.size() - start) : nullptr;
  if (nul == nullptr) return std::nullopt;
  auto end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes_.data());
  offset_ = end + 1;
  return NoticeField{type, start, end};
}

Result<Notice> Notice::decode_with(Bytes body, NoContext) {
  std::optional<PgSeverity> severity_v;
  std::optional<PgSeverity> severity_s;
  std::size_t message_start = 0, message_end = 0, code_start = 0, code_end = 0;
  Fields fields(body.span());
  while (auto field = fields.next()) {
    // Decoding stops as soon as both the message and the code are known.
    if (message_end > message_start && code_end > code_start) break;
    if (field->type != 'C' && field->type != 'M' && field->type != 'S' && field->type != 'V') continue;
    auto value = validate_utf8(body.span().subspan(field->start, field->end - field->start));
    if (!value) return unexpected(Error::protocol(std::string(kNoticeNotUtf8)));
    switch (field->type) {
      case 'C':
        code_start = field->start;
        code_end = field->end;
        break;
      case 'M':
        message_start = field->start;
        message_end = field->end;
        break;
      case 'S':
        // A localized word that is not one of ours is ignored.
        if (auto s = severity_try_from(*value)) severity_s = *s;
        break;
      case 'V': severity_v = VORN_TRY(severity_try_from(*value)); break;
    }
  }
  Notice notice(std::move(body), severity_v.value_or(severity_s.value_or(PgSeverity::Log)));
  notice.message_start_ = message_start;
  notice.message_end_ = message_end;
  notice.code_start_ = code_start;
  notice.code_end_ = code_end;
  return notice;
}

std::optional<std::span<const std::uint8_t>> Notice::get_raw(std::uint8_t type) const {
  Fields fields(body_.span());
  while (auto field = fields.next())
    if (field->type == type) return body_.span().subspan(field->start, field->end - field->start);
  return std::nullopt;
}

std::optional<std::string_view> Notice::get(std::uint8_t type) const {
  auto raw = get_raw(type);
  if (!raw) return std::nullopt;
  auto text = validate_utf8(*raw);
  if (!text) return std::nullopt;
  return *text;
}

}  // namespace vorn::postgres
