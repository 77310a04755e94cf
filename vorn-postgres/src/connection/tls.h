#pragma once
// The TLS upgrade of a freshly connected socket, by the SSL mode of the connect options: the
// SSLRequest packet, the server's one-byte answer and the TLS handshake. Runs as the
// WithSocket continuation of the socket connect.

#include "vorn/core/net/socket.h"
#include "vorn/core/net/tls.h"
#include "vorn/core/task.h"
#include "vorn/postgres/options.h"

namespace vorn::postgres {

// How far a connect got, for the message of a connect that ran out of time.
enum class ConnectStage { Connecting, SslRequest, TlsHandshake, Startup };

// Sends SSLRequest (length 8, code 80877103: 00 00 00 08 04 d2 16 2f) and reads the answer:
// true for 'S', false for 'N'.
Task<Result<bool>> request_upgrade(net::Socket& socket);

// The socket, plain or encrypted, as the SSL mode says. Records its steps in `stage` when given.
Task<Result<net::BoxedSocket>> maybe_upgrade(net::BoxedSocket socket, const PgConnectOptions& options,
                                             ConnectStage* stage = nullptr);

struct MaybeUpgradeTls {
  using Output = Result<net::BoxedSocket>;
  const PgConnectOptions* connect_options;
  ConnectStage* stage = nullptr;

  template <class S>
    requires std::derived_from<S, net::Socket>
  Task<Output> with_socket(S socket) && {
    co_return co_await maybe_upgrade(net::BoxedSocket::of(std::move(socket)), *connect_options, stage);
  }
};

}  // namespace vorn::postgres
