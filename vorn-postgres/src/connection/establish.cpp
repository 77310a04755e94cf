// PgConnection::establish: connect, startup packet, authentication, first ReadyForQuery.

#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "connection/inner.h"
#include "connection/sasl.h"
#include "vorn/postgres/connection.h"
#include "vorn/postgres/message/authentication.h"
#include "vorn/postgres/message/backend_key_data.h"
#include "vorn/postgres/message/password.h"
#include "vorn/postgres/message/startup.h"

namespace vorn::postgres {

// Yields a PgConnection only once the server has reported ReadyForQuery; an error on the way ends
// the coroutine while the stream is still a local, so no half-started session reaches the caller.
// `options` is held by reference across every suspension, so it must outlive the task.
Task<Result<PgConnection>> PgConnection::establish(const PgConnectOptions& options) {
  VORN_CO_TRY(PgStream stream, co_await PgStream::connect(options));
  // Nothing a server sends before it accepted the session needs more.
  stream.set_max_message_length(kMaxStartupMessageLength);

  // The pairs are views: the optional values below point into strings owned by `options` and are
  // not copied here.
  std::vector<std::pair<std::string_view, std::string_view>> params = {
      {"DateStyle", "ISO, MDY"}, {"client_encoding", "UTF8"}, {"TimeZone", "UTC"}};
  if (const auto& v = options.get_extra_float_digits()) params.emplace_back("extra_float_digits", *v);
  if (const auto& v = options.get_application_name()) params.emplace_back("application_name", *v);
  if (const auto& v = options.get_options()) params.emplace_back("options", *v);
  const auto& database = options.get_database();
  Startup startup{options.get_username(),
                  database ? std::optional<std::string_view>(*database) : std::nullopt, params};
  VORN_CO_CHECK(stream.socket().write(startup));
  // The server says nothing until it has read the startup packet, so it has to be flushed before
  // the loop waits for a reply.
  VORN_CO_CHECK(co_await stream.flush());

  // A missing password is treated as an empty one, so a request for it is still answered instead
  // of failing here.
  const std::string_view password = options.get_password() ? std::string_view(*options.get_password()) : "";
  // Both stay 0 if no BackendKeyData arrives before ReadyForQuery.
  std::uint32_t process_id = 0;
  std::uint32_t cancel_id = 0;
  TransactionStatus status = TransactionStatus::Idle;
  // Each pass takes one message and ReadyForQuery is the only way out without an error. An MD5
  // login, for example, runs: request with salt, answer, Ok, key data, ReadyForQuery.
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
        // The MD5 answer depends on the user name and on the salt of this very request, so it
        // can't be prepared before the request arrives.
        Password answer{Password::Md5{password, options.get_username(), md5->salt}};
        VORN_CO_CHECK(co_await stream.send(answer));
      } else if (const auto* sasl = request.get_if<AuthenticationSasl>()) {
        VORN_CO_CHECK(co_await authenticate(stream, options, *sasl));
      } else {
        // The server would wait for an answer that can't be given, so reading on would stall.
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

  // Must come before the move below, which leaves `stream` empty; from here on, replies may exceed
  // the startup limit.
  stream.set_max_message_length(kMaxMessageLength);
  auto inner = std::make_unique<PgConnectionInner>(std::move(stream), options.get_statement_cache_capacity(), status,
                                                   options.get_log_settings());
  // A cancel request, sent over a separate connection, has to quote this pair.
  inner->backend_pid = process_id;
  inner->cancel_id = cancel_id;
  co_return PgConnection(std::move(inner));
}

}  // namespace vorn::postgres
