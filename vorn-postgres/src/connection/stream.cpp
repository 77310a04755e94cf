/*
 * Opens the connection to the server and cuts its byte stream into messages. Frame does the
 * cutting for both ways of receiving: recv_unchecked hands over whatever comes next, while recv
 * and try_recv send notices, parameter reports and error responses through absorb, which logs,
 * records or turns them into errors. try_recv works on buffered bytes alone, and recv waits on the
 * socket once they run out. Failed flushes, framing errors, fatal server errors and exceeded
 * parameter limits set broken_.
 */
#include "connection/stream.h"

#include <fmt/format.h>

#include "connection/tls.h"
#include "event.h"
#include "vorn/core/parse_int.h"
#include "vorn/core/net/socket.h"
#include "vorn/postgres/error.h"
#include "vorn/postgres/message/parameter_status.h"
#include "vorn/postgres/message/response.h"

namespace vorn::postgres {
namespace {

using log::Level;
constexpr std::string_view kNoticeTarget = "vorn::postgres::notice";
// An event's level is part of its constant metadata, while a notice's severity is known at run
// time, so there is one entry per level.
constexpr trace::Metadata kNoticeMeta[] = {
    detail::event_metadata(kNoticeTarget, Level::Error, trace::kMessageField, __LINE__),
    detail::event_metadata(kNoticeTarget, Level::Warn, trace::kMessageField, __LINE__),
    detail::event_metadata(kNoticeTarget, Level::Info, trace::kMessageField, __LINE__),
    detail::event_metadata(kNoticeTarget, Level::Debug, trace::kMessageField, __LINE__),
    detail::event_metadata(kNoticeTarget, Level::Trace, trace::kMessageField, __LINE__),
};
trace::Callsite g_notice[] = {trace::Callsite(kNoticeMeta[0]), trace::Callsite(kNoticeMeta[1]),
                              trace::Callsite(kNoticeMeta[2]), trace::Callsite(kNoticeMeta[3]),
                              trace::Callsite(kNoticeMeta[4])};

Level notice_level(PgSeverity severity) {
  switch (severity) {
    case PgSeverity::Panic:
    case PgSeverity::Fatal:
    case PgSeverity::Error: return Level::Error;
    case PgSeverity::Warning: return Level::Warn;
    case PgSeverity::Notice: return Level::Info;
    case PgSeverity::Debug: return Level::Debug;
    case PgSeverity::Info:
    case PgSeverity::Log: return Level::Trace;
  }
  return Level::Trace;
}

void log_notice(const Notice& notice) {
  // Relies on Level running from Error as 1 to Trace as 5, the order of g_notice.
  trace::emit_event(g_notice[static_cast<std::size_t>(notice_level(notice.severity())) - 1], [&] {
    return std::array<trace::FieldValue, 1>{trace::MessageValue{std::string(notice.message())}};
  });
}

// The framing errors, kept out of the per-message path.
[[gnu::cold, gnu::noinline]] Error length_overflows(std::uint32_t len) {
  return Error::protocol(fmt::format("message_len + 1 overflows usize: {} (vorn_postgres::connection::stream:98)", len));
}
[[gnu::cold, gnu::noinline]] Error length_below_4(std::uint32_t len) {
  return Error::protocol(fmt::format("message length below 4: {} (vorn_postgres::connection::stream:104)", len));
}
[[gnu::cold, gnu::noinline]] Error length_over_limit(std::uint32_t len, std::uint32_t limit) {
  return Error::protocol(fmt::format("message length {} exceeds the limit of {}", len, limit));
}

// One backend message off the front of `filled` (the read buffer or a cursor over it): type
// byte 1 + length 4 (counting itself) + body. A length over `limit` fails at the header, so that
// no read is ever sized by it. Inlined where messages are taken one after another: a call costs
// as much as the framing.
struct Frame {
  std::uint32_t limit;

  template <class Buffer>
  [[gnu::always_inline]] Result<net::ReadStep<ReceivedMessage>> operator()(Buffer& filled) const {
    using Step = net::ReadStep<ReceivedMessage>;
    // need() takes the total wanted in the buffer, not the bytes still lacking: first the header,
    // then the whole message.
    if (filled.size() < 5) return Step::need(5);
    const BackendMessageFormat format = VORN_TRY(backend_format_from_u8(filled[0]));
    const std::uint32_t len = std::uint32_t{filled[1]} << 24 | std::uint32_t{filled[2]} << 16 |
                              std::uint32_t{filled[3]} << 8 | std::uint32_t{filled[4]};
    // Where size_t has 32 bits, len + 1 would wrap to 0 for the largest length; with a wider
    // size_t the test is compiled out.
    if constexpr (sizeof(std::size_t) <= sizeof(std::uint32_t)) {
      if (len == UINT32_MAX) return unexpected(length_overflows(len));
    }
    // The length counts its own four bytes. With 3, total would be 4 and advance(5) below would
    // run past the message.
    if (len < 4) return unexpected(length_below_4(len));
    if (len > limit) return unexpected(length_over_limit(len, limit));
    // A ReadyForQuery has length 5, four for the length itself and one status byte, so total is 6
    // with the type byte. After advance(5) the status byte is left.
    const std::size_t total = static_cast<std::size_t>(len) + 1;
    if (filled.size() < total) return Step::need(total);
    Bytes message = split_frozen(filled, total);
    message.advance(5);
    return Step::done(format, std::move(message));
  }
};

// A Unix socket when the options name one, else TCP; either way through the TLS upgrade.
Task<Result<net::BoxedSocket>> open_socket(const PgConnectOptions& options) {
  // upgrade holds a pointer to options, which must outlive the awaited connect.
  MaybeUpgradeTls upgrade{&options};
  if (std::optional<std::string> path = options.fetch_socket())
    co_return co_await net::connect_uds(std::filesystem::path(*path), upgrade);
  co_return co_await net::connect_tcp(options.get_host(), options.get_port(), upgrade);
}

}  // namespace

// Turns the version text into one comparable number: "9.6.1" gives 90601, "16.3" gives 160003 and
// "17beta1" gives 170000. Reading stops at the first character that is neither digit nor dot; no
// parsed number, or more than three, gives nullopt.
std::optional<std::uint32_t> parse_server_version(std::string_view text) {
  std::uint32_t parts[4];
  std::size_t count = 0;
  std::size_t from = 0;
  auto push = [&](std::size_t to) {
    auto n = parse_int<std::uint32_t>(text.substr(from, to - from));
    if (!n) return false;
    if (count < 4) parts[count] = *n;
    ++count;
    return true;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (!push(i)) break;
      from = i + 1;
    } else if (c >= '0' && c <= '9') {
      // A number that ends the text has no separator after it to trigger the push.
      if (i + 1 == text.size()) {
        push(text.size());
        break;
      }
    } else {
      push(i);
      break;
    }
  }
  std::uint64_t v = 0;
  switch (count) {
    case 3: v = (100ull * parts[0] + parts[1]) * 100 + parts[2]; break;
    // From 10 on the second number is the minor version and goes into the last digits; before that
    // it is part of the major one, so "9.6" gives 90600.
    case 2: v = parts[0] >= 10 ? 10000ull * parts[0] + parts[1] : (100ull * parts[0] + parts[1]) * 100; break;
    case 1: v = 10000ull * parts[0]; break;
    default: return std::nullopt;
  }
  // Computed in 64 bits, where the products of 32-bit parts fit, then refused if out of range.
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

Task<Result<PgStream>> PgStream::connect(const PgConnectOptions& options) {
  VORN_CO_TRY(net::BoxedSocket socket, co_await open_socket(options));
  co_return PgStream(net::BufferedSocket(std::move(socket)));
}

Task<Result<void>> PgStream::flush() {
  net::IoResult<void> flushed = co_await socket_.flush();
  if (!flushed) {
    broken_ = true;
    co_return unexpected(Error(std::move(flushed).error()));
  }
  co_return Result<void>{};
}

// Tries the buffered bytes first and waits on the socket just when they hold no whole message.
// Nothing is absorbed here: error responses and notices reach the caller as messages.
Task<Result<ReceivedMessage>> PgStream::recv_unchecked() {
  const Frame frame{max_message_length_};
  Result<net::ReadStep<ReceivedMessage>> ready = socket_.try_frame(frame);
  if (ready && ready->is_done()) co_return std::move(*ready).take();
  if (!ready) {
    broken_ = true;
    co_return unexpected(std::move(ready).error());
  }
  Result<ReceivedMessage> message = co_await socket_.try_read(frame);
  if (!message) broken_ = true;
  co_return message;
}

// True leaves the message to the caller, false means it was consumed. An ErrorResponse comes back
// as an error; below Fatal it leaves broken_ alone, so the session can go on.
Result<bool> PgStream::absorb(ReceivedMessage& message) {
  switch (message.format) {
    case BackendMessageFormat::ErrorResponse: {
      PgDatabaseError error = VORN_TRY(std::move(message).decode<PgDatabaseError>());
      // The server ends the session after a FATAL or PANIC error (a restart, a terminated
      // backend): nothing more will come.
      if (error.severity() == PgSeverity::Fatal || error.severity() == PgSeverity::Panic) broken_ = true;
      return unexpected(Error(std::move(error)));
    }
    case BackendMessageFormat::NoticeResponse: {
      Notice notice = VORN_TRY(std::move(message).decode<Notice>());
      log_notice(notice);
      return false;
    }
    case BackendMessageFormat::ParameterStatus: {
      ParameterStatus status = VORN_TRY(std::move(message).decode<ParameterStatus>());
      // The version goes into version_number_ and not into server_params_, so it does not count
      // towards the limits.
      if (status.name == "server_version") {
        version_number_ = parse_server_version(status.value);
      } else {
        VORN_TRY(record_param(std::move(status.name), std::move(status.value)));
      }
      return false;
    }
    default: return true;
  }
}

// Both limits are checked before the map changes, so a refused report leaves the earlier values in
// place. Replacing "UTC" by "Europe/Paris" for TimeZone takes off 8 + 3 bytes and adds 8 + 12, so
// the total grows by 9.
Result<void> PgStream::record_param(std::string name, std::string value) {
  auto it = server_params_.find(name);
  const std::size_t replaced = it == server_params_.end() ? 0 : it->first.size() + it->second.size();
  const std::size_t bytes = server_param_bytes_ - replaced + name.size() + value.size();
  // A known name may still change its value when the map is full.
  if (it == server_params_.end() && server_params_.size() >= kMaxServerParams) {
    broken_ = true;
    return unexpected(
        Error::protocol(fmt::format("server parameters exceed the limit of {} names", kMaxServerParams)));
  }
  if (bytes > kMaxServerParamBytes) {
    broken_ = true;
    return unexpected(
        Error::protocol(fmt::format("server parameters exceed the limit of {} bytes", kMaxServerParamBytes)));
  }
  server_param_bytes_ = bytes;
  if (it != server_params_.end()) {
    it->second = std::move(value);
  } else {
    server_params_.emplace(std::move(name), std::move(value));
  }
  return {};
}

// Everything on the way of a buffered message is inlined (a call costs as much as the framing)
// but absorb and what it calls, which only notices, parameter reports and errors need.
[[gnu::flatten]] Result<std::optional<ReceivedMessage>> PgStream::try_recv() {
  // Notices and parameter reports before the message are cut from one view of the buffer.
  BytesCursor buffered = socket_.buffered();
  const Frame frame{max_message_length_};
  for (;;) {
    Result<net::ReadStep<ReceivedMessage>> ready = frame(buffered);
    if (!ready) {
      broken_ = true;
      return unexpected(std::move(ready).error());
    }
    ReceivedMessage* message = ready->get();
    if (!message) return std::optional<ReceivedMessage>();
    if (!absorbs(message->format)) return std::optional<ReceivedMessage>(std::move(*message));
    bool pass = VORN_TRY(absorb(*message));
    if (pass) return std::optional<ReceivedMessage>(std::move(*message));
  }
}

// Goes back to try_recv after each absorbed message, since one read may bring in several and the
// rest are then buffered.
Task<Result<ReceivedMessage>> PgStream::recv() {
  const Frame frame{max_message_length_};
  for (;;) {
    VORN_CO_TRY(std::optional<ReceivedMessage> buffered, try_recv());
    if (buffered) co_return std::move(*buffered);
    // The buffer ran dry: read until one whole message is in.
    Result<ReceivedMessage> message = co_await socket_.try_read(frame);
    if (!message) {
      broken_ = true;
      co_return message;
    }
    VORN_CO_TRY(bool pass, absorb(*message));
    if (pass) co_return message;
  }
}

}  // namespace vorn::postgres
