#pragma once
// PgConnection: an open, authenticated PostgreSQL session, the owner of its state. Used by one
// task at a time; it may move between threads while idle. Dropping it closes the socket.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "vorn/core/error.h"
#include "vorn/core/task.h"
#include "vorn/postgres/message/message.h"
#include "vorn/postgres/message/ready_for_query.h"
#include "vorn/postgres/options.h"

namespace vorn::postgres {

struct PgConnectionInner;

class PgConnection {
 public:
  using Options = PgConnectOptions;

  // Connects (TCP or Unix socket, with the TLS upgrade the SSL mode asks for), sends the
  // startup packet, authenticates (trust, cleartext, MD5, SCRAM-SHA-256) and waits for the
  // first ReadyForQuery.
  static Task<Result<PgConnection>> establish(const PgConnectOptions& options);

  explicit PgConnection(std::unique_ptr<PgConnectionInner> inner);
  PgConnection(PgConnection&&) noexcept;
  PgConnection& operator=(PgConnection&&) noexcept;
  ~PgConnection();

  // True once the message stream failed in a way the session cannot recover from (an I/O
  // error, a broken frame, more ReadyForQuery messages than owed): drop it and connect again.
  bool is_broken() const;
  std::uint32_t backend_pid() const;
  std::uint32_t cancel_id() const;
  TransactionStatus txn_status() const;
  std::size_t pending_ready_count() const;
  // A run-time parameter the server reported (server_version excepted).
  std::optional<std::string_view> server_param(std::string_view name) const;
  // The server version number (160004 for 16.4), when reported and readable.
  std::optional<std::uint32_t> server_version_num() const;

  // Writes a Sync and counts the ReadyForQuery it will bring; the caller flushes.
  void queue_sync();
  // Flushes and discards replies until no ReadyForQuery is owed.
  Task<Result<void>> wait_until_ready();
  // The next message must be a ReadyForQuery; accounts for it.
  Task<Result<void>> recv_ready_for_query();
  // Accounts for a received ReadyForQuery (counts first, then decodes).
  Result<void> handle_ready_for_query(ReceivedMessage message);

  PgConnectionInner& inner() { return *inner_; }
  const PgConnectionInner& inner() const { return *inner_; }

 private:
  std::unique_ptr<PgConnectionInner> inner_;
};

}  // namespace vorn::postgres
