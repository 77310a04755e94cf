#pragma once
// PgConnection: an open, authenticated PostgreSQL session, the movable handle of its state on the
// heap (PgConnectionInner), to which every operation forwards. Used by one task at a time; it may
// move between threads while idle. A task or a stream it returns borrows the heap state, not the
// handle: the handle may move while one is alive, but must not be dropped. Dropping it closes the
// socket.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/core/database.h"
#include "vorn/core/describe.h"
#include "vorn/core/error.h"
#include "vorn/core/query.h"
#include "vorn/core/stream.h"
#include "vorn/core/task.h"
#include "vorn/postgres/arguments.h"
#include "vorn/postgres/message/id.h"
#include "vorn/postgres/message/message.h"
#include "vorn/postgres/message/parameter_description.h"
#include "vorn/postgres/message/ready_for_query.h"
#include "vorn/postgres/message/row_description.h"
#include "vorn/postgres/options.h"
#include "vorn/postgres/query_result.h"
#include "vorn/postgres/row.h"
#include "vorn/postgres/statement.h"
#include "vorn/postgres/type_info.h"

namespace vorn::postgres {

struct PgConnectionInner;
class PgNullability;
namespace testing {
struct ConnectionAccess;
}

// A prepared statement: its name on the server and its shared metadata.
using PgPrepared = std::pair<StatementId, std::shared_ptr<const PgStatementMetadata>>;
// The result columns of a statement and the index from column name to position.
using PgColumns = std::pair<std::vector<PgColumn>, PgColumnIndexMap>;
using PgStep = ResultStep<Postgres>;

// Nested catalog types (elements, bases, subtypes, fields) deeper than this fail to resolve.
inline constexpr std::size_t kMaxTypeDepth = 64;

class PgConnection {
 public:
  using Database = Postgres;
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

  // Executor. Nothing is sent before the result is awaited; the query object is consumed at once.
  TryAsyncStream<PgStep> fetch_many(vorn::Query<Postgres> query);
  Task<Result<std::optional<PgRow>>> fetch_optional(vorn::Query<Postgres> query);
  // The columns, parameter types and column nullability of `sql` (kept borrowed until done),
  // prepared as a numbered, cached statement; src/connection/nullability.h lays out the messages
  // of each write. Past the describe bound of the connect options the wait ends: the session is
  // broken, the server is asked to cancel the statement (over a connection of its own), and the
  // error is an I/O error of kind TimedOut.
  Task<Result<vorn::Describe<Postgres>>> describe(std::string_view sql);

  // Statements. `sql` and `parameter_types` stay borrowed until the task completes.
  // Always asks the server: a numbered statement when persistent, else the unnamed one; with
  // `metadata` given the statement is not described and that metadata comes back.
  Task<Result<PgPrepared>> prepare(std::string_view sql, std::span<const PgTypeInfo> parameter_types,
                                   std::shared_ptr<const PgStatementMetadata> metadata, bool persistent);
  // From the statement cache when the text is there (nothing is sent); else prepare, keep it
  // when persistent and the cache is enabled, and close whatever statement the cache let go.
  Task<Result<PgPrepared>> get_or_prepare(std::string_view sql, std::span<const PgTypeInfo> parameter_types,
                                          bool persistent, std::shared_ptr<const PgStatementMetadata> metadata);
  // Receives `count` CloseComplete messages, skipping PortalSuspended.
  Task<Result<void>> wait_for_close_complete(std::size_t count);
  // Executes `sql` (borrowed until this task completes): the simple protocol without
  // arguments, else prepare, Bind, Execute, Close and Sync. Everything is written and flushed
  // before the stream comes back; the stream reads the replies and borrows the connection.
  Task<Result<TryAsyncStream<PgStep>>> run(std::string_view sql, std::optional<PgArguments> arguments, bool persistent,
                                           std::shared_ptr<const PgStatementMetadata> metadata);

  // Catalog types. Built-in OIDs are answered without a query; other types are fetched from
  // the catalog (when `should_fetch`) and cached for the session.
  Task<Result<PgTypeInfo>> maybe_fetch_type_info_by_oid(Oid oid, bool should_fetch);
  Task<Result<std::vector<PgTypeInfo>>> handle_parameter_description(ParameterDescription description);
  Task<Result<PgColumns>> handle_row_description(std::optional<RowDescription> description, bool should_fetch);
  Task<Result<Oid>> resolve_type_id(const PgType& ty);
  Task<Result<Oid>> fetch_type_id_by_name(std::string_view name);
  Task<Result<Oid>> fetch_array_type_id(const PgArrayOf& array);

  // Nullability: one flag per result column of a prepared, numbered statement (empty when
  // unknown for all), from the catalog and then the generic plan; a plan query that fails
  // leaves the catalog's answer (the failure is logged at Debug).
  Task<Result<std::vector<std::optional<bool>>>> get_nullable_for_columns(StatementId statement,
                                                                          const PgStatementMetadata& metadata);
  bool is_explain_available() const;
  Task<Result<std::vector<std::optional<bool>>>> nullables_from_explain(StatementId statement,
                                                                        std::size_t parameter_count);

  // Tests reach the session state through testing code.
  friend struct testing::ConnectionAccess;

 private:
  std::unique_ptr<PgConnectionInner> inner_;
};

}  // namespace vorn::postgres
