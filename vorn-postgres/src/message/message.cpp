#include "vorn/postgres/message/message.h"

#include <array>
#include <limits>

#include "vorn/core/bytes.h"
#include "vorn/core/text.h"

namespace vorn::postgres {

std::string_view debug_name(FrontendMessageFormat format) {
  switch (format) {
    case FrontendMessageFormat::Bind: return "Bind";
    case FrontendMessageFormat::Close: return "Close";
    case FrontendMessageFormat::CopyData: return "CopyData";
    case FrontendMessageFormat::CopyDone: return "CopyDone";
    case FrontendMessageFormat::CopyFail: return "CopyFail";
    case FrontendMessageFormat::Describe: return "Describe";
    case FrontendMessageFormat::Execute: return "Execute";
    case FrontendMessageFormat::Flush: return "Flush";
    case FrontendMessageFormat::Parse: return "Parse";
    case FrontendMessageFormat::PasswordPolymorphic: return "PasswordPolymorphic";
    case FrontendMessageFormat::Query: return "Query";
    case FrontendMessageFormat::Sync: return "Sync";
    case FrontendMessageFormat::Terminate: return "Terminate";
  }
  return "?";
}

namespace {

struct BackendEntry {
  BackendMessageFormat format;
  char type;
  std::string_view name;
};

// In declaration order, so the format's value indexes the table.
constexpr BackendEntry kBackend[] = {
    {BackendMessageFormat::Authentication, 'R', "Authentication"},
    {BackendMessageFormat::BackendKeyData, 'K', "BackendKeyData"},
    {BackendMessageFormat::BindComplete, '2', "BindComplete"},
    {BackendMessageFormat::CloseComplete, '3', "CloseComplete"},
    {BackendMessageFormat::CommandComplete, 'C', "CommandComplete"},
    {BackendMessageFormat::CopyData, 'd', "CopyData"},
    {BackendMessageFormat::CopyDone, 'c', "CopyDone"},
    {BackendMessageFormat::CopyInResponse, 'G', "CopyInResponse"},
    {BackendMessageFormat::CopyOutResponse, 'H', "CopyOutResponse"},
    {BackendMessageFormat::DataRow, 'D', "DataRow"},
    {BackendMessageFormat::EmptyQueryResponse, 'I', "EmptyQueryResponse"},
    {BackendMessageFormat::ErrorResponse, 'E', "ErrorResponse"},
    {BackendMessageFormat::NoData, 'n', "NoData"},
    {BackendMessageFormat::NoticeResponse, 'N', "NoticeResponse"},
    {BackendMessageFormat::NotificationResponse, 'A', "NotificationResponse"},
    {BackendMessageFormat::ParameterDescription, 't', "ParameterDescription"},
    {BackendMessageFormat::ParameterStatus, 'S', "ParameterStatus"},
    {BackendMessageFormat::ParseComplete, '1', "ParseComplete"},
    {BackendMessageFormat::PortalSuspended, 's', "PortalSuspended"},
    {BackendMessageFormat::ReadyForQuery, 'Z', "ReadyForQuery"},
    {BackendMessageFormat::RowDescription, 'T', "RowDescription"},
};

// The type byte's entry in kBackend plus one; 0 for a byte no message has.
constexpr std::array<std::uint8_t, 256> kBackendByType = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t i = 0; i < std::size(kBackend); ++i)
    table[static_cast<std::uint8_t>(kBackend[i].type)] = static_cast<std::uint8_t>(i + 1);
  return table;
}();

[[gnu::cold, gnu::noinline]] Error unknown_type(std::uint8_t type) {
  return Error::protocol(
      fmt::format("unknown message type: {} (vorn_postgres::message:172)", debug_char(static_cast<char32_t>(type))));
}

}  // namespace

std::string_view debug_name(BackendMessageFormat format) {
  auto i = static_cast<std::size_t>(format);
  return i < std::size(kBackend) ? kBackend[i].name : "?";
}

Result<BackendMessageFormat> backend_format_from_u8(std::uint8_t type) {
  const std::uint8_t entry = kBackendByType[type];
  if (entry == 0) return unexpected(unknown_type(type));
  return kBackend[entry - 1].format;
}

namespace detail {

Result<void> reserve_for_message(std::vector<std::uint8_t>& buf, std::size_t size, FrontendMessageFormat format) {
  auto fail = [&](std::string_view why) {
    return unexpected(Error::protocol(fmt::format(
        "Postgres protocol: error allocating {} bytes for encoding message {}: {} (vorn_postgres::message:218)", size,
        debug_name(format), why)));
  };
  std::size_t total;
  if (__builtin_add_overflow(buf.size(), size, &total) || total > buf.max_size()) return fail("capacity overflow");
  try {
    reserve_additional(buf, size);
  } catch (const std::bad_alloc&) {
    return fail("memory allocation failed");
  } catch (const std::length_error&) {
    return fail("capacity overflow");
  }
  return {};
}

Error expected_other_format(BackendMessageFormat expected, BackendMessageFormat got) {
  return Error::protocol(fmt::format("Postgres protocol error: expected {}, got {} (vorn_postgres::message:129)",
                                     debug_name(expected), debug_name(got)));
}

Error reading_error(BackendMessageFormat format, Error inner) {
  const auto* protocol = inner.as<Error::Protocol>();
  if (protocol == nullptr) return inner;
  return Error::protocol(fmt::format("Postgres protocol error (reading {}): {} (vorn_postgres::message:138)",
                                     debug_name(format), protocol->text));
}

}  // namespace detail
}  // namespace vorn::postgres
