#pragma once
// PgConnectionInner: the session, everything an open connection knows, owned on the heap by its
// PgConnection, whose operations (connection.h says what each does) it carries out. It keeps the
// ReadyForQuery account of the message stream and is the executor that type resolution
// (PgTypeCatalog) and nullability inference (PgNullability) run their catalog queries on. Built
// only by PgConnection::establish (and by tests over a scripted stream). Used by one task at a
// time; a task or a stream of it borrows it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection/cancel.h"
#include "connection/catalog_types.h"
#include "connection/nullability.h"
#include "connection/stream.h"
#include "vorn/core/connection.h"
#include "vorn/core/describe.h"
#include "vorn/core/query.h"
#include "vorn/core/statement_cache.h"
#include "vorn/core/stream.h"
#include "vorn/postgres/connection.h"
#include "vorn/postgres/message/id.h"
#include "vorn/postgres/message/ready_for_query.h"
#include "vorn/postgres/statement.h"

namespace vorn::postgres {

struct PgConnectionInner {
  using Database = Postgres;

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

  // Executor and statements (connection.h).
  TryAsyncStream<PgStep> fetch_many(vorn::Query<Postgres> query);
  Task<Result<std::optional<PgRow>>> fetch_optional(vorn::Query<Postgres> query);
  Task<Result<vorn::Describe<Postgres>>> describe(std::string_view sql);
  Task<Result<PgPrepared>> prepare(std::string_view sql, std::span<const PgTypeInfo> parameter_types,
                                   std::shared_ptr<const PgStatementMetadata> metadata, bool persistent);
  Task<Result<PgPrepared>> get_or_prepare(std::string_view sql, std::span<const PgTypeInfo> parameter_types,
                                          bool persistent, std::shared_ptr<const PgStatementMetadata> metadata);
  Task<Result<void>> wait_for_close_complete(std::size_t count);
  Task<Result<TryAsyncStream<PgStep>>> run(std::string_view sql, std::optional<PgArguments> arguments, bool persistent,
                                           std::shared_ptr<const PgStatementMetadata> metadata);
  Task<Result<std::vector<std::optional<bool>>>> get_nullable_for_columns(StatementId statement,
                                                                          const PgStatementMetadata& metadata);
  Task<Result<std::vector<std::optional<bool>>>> nullables_from_explain(StatementId statement,
                                                                        std::size_t parameter_count);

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

 private:
  Task<Result<void>> close_evicted(StatementId statement);
  // What the server said of a statement (after its ParseComplete), up to the ReadyForQuery.
  struct RawDescription {
    ParameterDescription parameters;
    std::optional<RowDescription> rows;
  };
  Task<Result<RawDescription>> read_description(bool parse_complete_first);
  // The statement's types from its description, with catalog lookups for types not yet known.
  Task<Result<std::shared_ptr<PgStatementMetadata>>> build_metadata(RawDescription raw);
  // True when every type of the description is built in or cached: building it asks nothing.
  bool types_known(const RawDescription& raw) const;
  Task<Result<vorn::Describe<Postgres>>> describe_text(std::string sql);
  Task<Result<vorn::Describe<Postgres>>> describe_bounded(std::string sql);
  // The statement and column nullability of a text not in the statement cache, outside a
  // transaction block, with the plan query written behind Parse, Describe and Sync for
  // `guessed` parameters.
  using PgDescribed = std::pair<PgPrepared, std::vector<std::optional<bool>>>;
  Task<Result<PgDescribed>> describe_planned(std::string_view sql, std::size_t guessed);
};

}  // namespace vorn::postgres
