#pragma once
// PgConnectionInner: the session, everything an open connection knows, owned on the heap by its
// PgConnection. It keeps the ReadyForQuery account of the message stream; the statement cache,
// type resolution and nullability inference build on it. Built only by PgConnection::establish
// (and by tests over a scripted stream). Used by one task at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "connection/cancel.h"
#include "connection/catalog_types.h"
#include "connection/nullability.h"
#include "connection/stream.h"
#include "vorn/core/connection.h"
#include "vorn/core/statement_cache.h"
#include "vorn/postgres/message/id.h"
#include "vorn/postgres/message/ready_for_query.h"
#include "vorn/postgres/statement.h"

namespace vorn::postgres {

struct PgConnectionInner {
  PgConnectionInner(PgStream s, std::size_t statement_cache_capacity, TransactionStatus status, LogSettings log)
      : stream(std::move(s)), statement_cache(statement_cache_capacity), txn_status(status), logging(log) {}

  // Writes a Sync and counts the ReadyForQuery it will bring; the caller flushes.
  void queue_sync();
  // Flushes and discards replies until no ReadyForQuery is owed.
  Task<Result<void>> wait_until_ready();
  // Reads and drops replies until no ReadyForQuery is owed, database errors included.
  Task<Result<void>> discard_owed_replies();
  // The next message must be a ReadyForQuery; accounts for it.
  Task<Result<void>> recv_ready_for_query();
  // Accounts for a received ReadyForQuery (counts first, then decodes).
  Result<void> handle_ready_for_query(ReceivedMessage message);
  // Whether the server answers EXPLAIN in the form the nullability inference reads.
  bool is_explain_available() const;

  PgStream stream;
  std::uint32_t backend_pid = 0;
  std::uint32_t cancel_id = 0;
  StatementId next_statement = StatementId::numbered(1);
  StatementCache<std::pair<StatementId, std::shared_ptr<const PgStatementMetadata>>> statement_cache;
  PgTypeCatalog types;
  PgTableColumns table_columns;
  std::size_t pending_ready_count = 0;
  TransactionStatus txn_status;
  std::size_t txn_depth = 0;
  LogSettings logging;
  // The bound of each describe (zero: none), and where its cancel request goes when it passes.
  std::chrono::milliseconds describe_timeout{0};
  std::optional<CancelTarget> cancel_target;
};

}  // namespace vorn::postgres
