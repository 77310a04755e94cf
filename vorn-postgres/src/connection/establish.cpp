// PgConnection::establish: connect, startup packet, authentication, first ReadyForQuery, all
// within the connect bound of the options.

#include <chrono>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "connection/cancel.h"
#include "connection/inner.h"
#include "connection/sasl.h"
#include "vorn/core/duration.h"
#include "vorn/core/net/deadline.h"
#include "vorn/postgres/connection.h"
#include "vorn/postgres/message/authentication.h"
#include "vorn/postgres/message/backend_key_data.h"
#include "vorn/postgres/message/password.h"
#include "vorn/postgres/message/startup.h"

namespace vorn::postgres {
namespace {

std::string_view stage_text(ConnectStage stage) {
  switch (stage) {
    case ConnectStage::Connecting: return "the connection to the server";
    case ConnectStage::SslRequest: return "the server's answer to the SSL request";
    case ConnectStage::TlsHandshake: return "the TLS handshake";
    case ConnectStage::Startup: return "the server to finish startup and authentication";
  }
  return "the connection to the server";
}

Error connect_timed_out(std::chrono::milliseconds limit, ConnectStage stage) {
  return Error(IoError::custom(
      IoErrorKind::TimedOut,
      BoxDynError(fmt::format("connect timed out after {} waiting for {} (connect_timeout)",
                              Duration::from_chrono(limit).debug(), stage_text(stage)))));
}

// establish without its bound; with a deadline, the stream checks it before each read.
Task<Result<PgConnection>> open_session(const PgConnectOptions& options, net::Deadline* deadline, ConnectStage* stage) {
  VORN_CO_TRY(PgStream stream, co_await PgStream::connect(options, stage));
  *stage = ConnectStage::Startup;
  stream.set_deadline(deadline);
  // Nothing a server sends before it accepted the session needs more.
  stream.set_max_message_length(kMaxStartupMessageLength);

  std::vector<std::pair<std::string_view, std::string_view>> params = {
      {"DateStyle", "ISO, MDY"}, {"client_encoding", "UTF8"}, {"TimeZone", "UTC"}};
  if (const auto& v = options.get_extra_float_digits()) params.emplace_back("extra_float_digits", *v);
  if (const auto& v = options.get_application_name()) params.emplace_back("application_name", *v);
  const std::optional<std::string> switches = options.startup_options();
  if (switches) params.emplace_back("options", *switches);
  const auto& database = options.get_database();
  Startup startup{options.get_username(),
                  database ? std::optional<std::string_view>(*database) : std::nullopt, params};
  VORN_CO_CHECK(stream.socket().write(startup));
  VORN_CO_CHECK(co_await stream.flush());

  const std::string_view password = options.get_password() ? std::string_view(*options.get_password()) : "";
  std::uint32_t process_id = 0;
  std::uint32_t cancel_id = 0;
  TransactionStatus status = TransactionStatus::Idle;
  for (;;) {
    VORN_CO_TRY(ReceivedMessage message, co_await stream.recv());
    if (message.format == BackendMessageFormat::Authentication) {
      VORN_CO_TRY(Authentication request, std::move(message).decode<Authentication>());
      if (request.get_if<Authentication::Ok>()) {
        // Nothing to answer; key data and ReadyForQuery follow.
      } else if (request.get_if<Authentication::CleartextPassword>()) {
        Password answer{Password::Cleartext{password}};
        VORN_CO_CHECK(co_await stream.send(answer));
      } else if (const auto* md5 = request.get_if<AuthenticationMd5Password>()) {
        Password answer{Password::Md5{password, options.get_username(), md5->salt}};
        VORN_CO_CHECK(co_await stream.send(answer));
      } else if (const auto* sasl = request.get_if<AuthenticationSasl>()) {
        VORN_CO_CHECK(co_await authenticate(stream, options, *sasl));
      } else {
        co_return unexpected(Error::protocol(fmt::format(
            "unsupported authentication method: {} (vorn_postgres::connection::establish:105)", request.debug())));
      }
    } else if (message.format == BackendMessageFormat::BackendKeyData) {
      VORN_CO_TRY(BackendKeyData key, std::move(message).decode<BackendKeyData>());
      process_id = key.process_id;
      cancel_id = key.cancel_id;
    } else if (message.format == BackendMessageFormat::ReadyForQuery) {
      VORN_CO_TRY(ReadyForQuery ready, std::move(message).decode<ReadyForQuery>());
      status = ready.transaction_status;
      break;
    } else {
      co_return unexpected(Error::protocol(fmt::format(
          "establish: unexpected message: {} (vorn_postgres::connection::establish:130)", message.format)));
    }
  }

  stream.set_max_message_length(kMaxMessageLength);
  stream.set_deadline(nullptr);
  auto inner = std::make_unique<PgConnectionInner>(std::move(stream), options.get_statement_cache_capacity(), status,
                                                   options.get_log_settings());
  inner->backend_pid = process_id;
  inner->cancel_id = cancel_id;
  inner->describe_timeout = options.get_describe_timeout();
  inner->cancel_target = CancelTarget::of(options);
  co_return PgConnection(std::move(inner));
}

}  // namespace

Task<Result<PgConnection>> PgConnection::establish(const PgConnectOptions& options) {
  ConnectStage stage = ConnectStage::Connecting;
  const std::chrono::milliseconds limit = options.get_connect_timeout().value_or(std::chrono::milliseconds(0));
  if (limit.count() <= 0) co_return co_await open_session(options, nullptr, &stage);
  net::Deadline deadline(limit);
  Result<PgConnection> conn = co_await net::run_until(deadline, open_session(options, &deadline, &stage));
  if (conn || !deadline.expired()) co_return conn;
  co_return unexpected(connect_timed_out(limit, stage));
}

}  // namespace vorn::postgres
