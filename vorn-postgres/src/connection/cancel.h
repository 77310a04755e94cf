#pragma once
// The cancel request of a session: where it goes (copied from the connect options, since the
// session's own connection is busy) and the request itself, sent over a connection of its own.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "vorn/core/error.h"
#include "vorn/core/task.h"
#include "vorn/postgres/options.h"

namespace vorn::postgres {

struct CancelTarget {
  std::optional<std::string> socket_path;  // a Unix socket, else TCP to host and port
  std::string host;
  std::uint16_t port = 0;
  // The bound of the whole request; zero: none.
  std::chrono::milliseconds limit{0};

  // The session's address; its bound is the connect bound, or the describe bound without one.
  static CancelTarget of(const PgConnectOptions& options);
};

// Connects, sends CancelRequest (length 16, code 80877102, process id, secret key: 16 bytes, no
// type byte) and waits for the server to close the connection, which it does once it has acted
// on the request. The server answers nothing either way: success means the request went out.
Task<Result<void>> send_cancel_request(const CancelTarget& target, std::uint32_t process_id, std::uint32_t secret_key);

}  // namespace vorn::postgres
