#pragma once
// PgConnectionInner: everything an open session knows, owned on the heap by its PgConnection.
// Built only by PgConnection::establish (and by tests over a scripted stream).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "connection/cancel.h"
#include "connection/stream.h"
#include "vorn/core/connection.h"
#include "vorn/core/statement_cache.h"
#include "vorn/core/ustr.h"
#include "vorn/postgres/message/id.h"
#include "vorn/postgres/message/ready_for_query.h"
#include "vorn/postgres/statement.h"
#include "vorn/postgres/type_info.h"

namespace vorn::postgres {

struct PgConnectionInner {
  PgConnectionInner(PgStream s, std::size_t statement_cache_capacity, TransactionStatus status, LogSettings log)
      : stream(std::move(s)), statement_cache(statement_cache_capacity), txn_status(status), logging(log) {}

  PgStream stream;
  std::uint32_t backend_pid = 0;
  std::uint32_t cancel_id = 0;
  StatementId next_statement = StatementId::numbered(1);
  StatementCache<std::pair<StatementId, std::shared_ptr<const PgStatementMetadata>>> statement_cache;
  std::unordered_map<Oid, PgTypeInfo> type_info_by_oid;
  std::unordered_map<UStr, Oid, UStrHash, UStrEqual> type_oid_by_name;
  std::unordered_map<Oid, Oid> array_oid_by_elem_oid;
  // The OIDs whose catalog lookup is under way, outermost first: bounds nesting, finds cycles.
  std::vector<Oid> resolving_types;
  std::size_t pending_ready_count = 0;
  TransactionStatus txn_status;
  std::size_t txn_depth = 0;
  LogSettings logging;
  // The bound of each describe (zero: none), and where its cancel request goes when it passes.
  std::chrono::milliseconds describe_timeout{0};
  std::optional<CancelTarget> cancel_target;
};

}  // namespace vorn::postgres
