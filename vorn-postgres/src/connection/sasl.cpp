/*
 * Drives one SCRAM login as a fixed sequence of two sends and two reads over the stream, with the
 * cryptography left to scram::Exchange. The mechanism list is checked before anything is sent, and
 * the first error ends the login. Both replies arrive as Authentication messages, so the variant
 * each one holds decides whether the server is at the expected step.
 */
#include "connection/sasl.h"

#include <fmt/format.h>

#include "connection/scram.h"
#include "vorn/postgres/message/sasl.h"

namespace vorn::postgres {

Task<Result<void>> authenticate(PgStream& stream, const PgConnectOptions& options, const AuthenticationSasl& request) {
  VORN_CO_CHECK(scram::check_mechanisms(request));
  VORN_CO_TRY(scram::Exchange exchange, scram::Exchange::start(options.get_username(),
                                                                options.get_password().value_or(""),
                                                                scram::gen_nonce()));
  SaslInitialResponse initial{exchange.client_first_message(), false};
  VORN_CO_CHECK(co_await stream.send(initial));

  VORN_CO_TRY(Authentication first, co_await stream.recv_expect<Authentication>());
  const auto* server_first = first.get_if<AuthenticationSaslContinue>();
  if (!server_first)
    co_return unexpected(Error::protocol(fmt::format(
        "expected SASLContinue but received {} (vorn_postgres::connection::sasl:81)", first.debug())));
  VORN_CO_TRY(std::string client_final, exchange.client_final_message(*server_first));
  SaslResponse response{client_final};
  VORN_CO_CHECK(co_await stream.send(response));

  VORN_CO_TRY(Authentication last, co_await stream.recv_expect<Authentication>());
  const auto* server_final = last.get_if<AuthenticationSaslFinal>();
  if (!server_final)
    co_return unexpected(Error::protocol(fmt::format(
        "expected SASLFinal but received {} (vorn_postgres::connection::sasl:152)", last.debug())));
  // The login succeeds just when the server's signature matches, which shows that the server holds
  // keys derived from the password too.
  co_return exchange.verify(*server_final);
}

}  // namespace vorn::postgres
