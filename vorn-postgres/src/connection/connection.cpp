/*
 * Implements PgConnection, a movable handle over a heap-allocated PgConnectionInner, and the part
 * of the inner session that keeps requests and replies in step. queue_sync raises
 * pending_ready_count and each accepted ReadyForQuery lowers it; wait_until_ready and
 * discard_owed_replies read until it is zero. The handle's own methods read from the inner session
 * or forward to it, and type lookups go to its catalog, which gets the session passed in to run
 * queries on.
 */
#include "vorn/postgres/connection.h"

#include "connection/inner.h"
#include "vorn/postgres/message/sync.h"

namespace vorn::postgres {
namespace {

Error too_many_ready_for_query() {
  return Error::protocol("received more ReadyForQuery messages than expected (vorn_postgres::connection:116)");
}

}  // namespace

Task<Result<PgConnection>> PgConnectOptions::connect() const { return PgConnection::establish(*this); }

PgConnection::PgConnection(std::unique_ptr<PgConnectionInner> inner) : inner_(std::move(inner)) {}
// The moves and the destructor are defined here, where inner.h makes PgConnectionInner complete,
// as unique_ptr needs to delete it. A moved-from handle holds null and the methods below
// dereference inner_ unchecked, so it may only be assigned to or destroyed.
PgConnection::PgConnection(PgConnection&&) noexcept = default;
PgConnection& PgConnection::operator=(PgConnection&&) noexcept = default;
PgConnection::~PgConnection() = default;

bool PgConnection::is_broken() const { return inner_->stream.is_broken(); }
std::uint32_t PgConnection::backend_pid() const { return inner_->backend_pid; }
std::uint32_t PgConnection::cancel_id() const { return inner_->cancel_id; }
TransactionStatus PgConnection::txn_status() const { return inner_->txn_status; }
std::size_t PgConnection::pending_ready_count() const { return inner_->pending_ready_count; }
std::optional<std::uint32_t> PgConnection::server_version_num() const { return inner_->stream.version_number(); }
bool PgConnection::is_explain_available() const { return inner_->is_explain_available(); }

// The view points at the stored value and is not a copy; do not keep it across further traffic on
// the session, which may change the parameters.
std::optional<std::string_view> PgConnection::server_param(std::string_view name) const {
  const auto& params = inner_->stream.server_params();
  auto it = params.find(name);
  if (it == params.end()) return std::nullopt;
  return it->second;
}

// Only fills the write buffer; the bytes leave with a later flush. The count rises after the
// write, so it equals the ReadyForQuery messages still owed: two calls make it 2, and two replies
// bring it back to 0.
void PgConnectionInner::queue_sync() {
  if (!stream.write_message(Sync{})) bug("Sync should not be too big for protocol");
  ++pending_ready_count;
}

Task<Result<void>> PgConnectionInner::wait_until_ready() {
  // A Sync still in the buffer gets no answer, so without this flush the loop could wait forever.
  if (!stream.socket().write_buffer_mut().is_empty()) VORN_CO_CHECK(co_await stream.flush());
  while (pending_ready_count > 0) {
    VORN_CO_TRY(ReceivedMessage message, co_await stream.recv());
    // Other messages are dropped unread. An error from recv ends the wait with replies still owed,
    // unlike in discard_owed_replies.
    if (message.format == BackendMessageFormat::ReadyForQuery) VORN_CO_CHECK(handle_ready_for_query(std::move(message)));
  }
  co_return Result<void>{};
}

// Drains like wait_until_ready but reads on past errors the server reports. With one reply owed
// and an error followed by ReadyForQuery, the error is skipped, the count drops to 0 and the call
// succeeds.
Task<Result<void>> PgConnectionInner::discard_owed_replies() {
  if (!stream.socket().write_buffer_mut().is_empty()) VORN_CO_CHECK(co_await stream.flush());
  while (pending_ready_count > 0) {
    Result<ReceivedMessage> message = co_await stream.recv();
    if (!message) {
      // Only a database error on an intact stream is skipped, since the ReadyForQuery still
      // follows it; after any other failure no reply can be counted on.
      if (message.error().kind() != Error::Kind::Database || stream.is_broken()) co_return unexpected(std::move(message).error());
      continue;
    }
    if (message->format == BackendMessageFormat::ReadyForQuery) VORN_CO_CHECK(handle_ready_for_query(std::move(*message)));
  }
  co_return Result<void>{};
}

// Expects ReadyForQuery as the very next message and does not flush, so the Sync must already have
// been sent.
Task<Result<void>> PgConnectionInner::recv_ready_for_query() {
  VORN_CO_TRY(ReadyForQuery ready, co_await stream.recv_expect<ReadyForQuery>());
  // A reply nobody asked for means the two sides are out of step, so the stream is given up.
  // Decrementing would also wrap the unsigned count and leave later waits with no end.
  if (pending_ready_count == 0) {
    stream.mark_broken();
    co_return unexpected(too_many_ready_for_query());
  }
  --pending_ready_count;
  txn_status = ready.transaction_status;
  co_return Result<void>{};
}

Result<void> PgConnectionInner::handle_ready_for_query(ReceivedMessage message) {
  if (pending_ready_count == 0) {
    stream.mark_broken();
    return unexpected(too_many_ready_for_query());
  }
  // Counted before decoding: the reply has arrived even if its body is malformed. txn_status
  // changes only after a successful decode.
  --pending_ready_count;
  ReadyForQuery ready = VORN_TRY(std::move(message).decode<ReadyForQuery>());
  txn_status = ready.transaction_status;
  return {};
}

// Decided by the presence of these parameters, whatever their value; a server that reports none of
// the three counts as having EXPLAIN.
bool PgConnectionInner::is_explain_available() const {
  const auto& params = stream.server_params();
  return !params.contains("crdb_version") && !params.contains("mz_version") && !params.contains("questdb_version");
}

void PgConnection::queue_sync() { inner_->queue_sync(); }
Task<Result<void>> PgConnection::wait_until_ready() { return inner_->wait_until_ready(); }
Task<Result<void>> PgConnection::recv_ready_for_query() { return inner_->recv_ready_for_query(); }
Result<void> PgConnection::handle_ready_for_query(ReceivedMessage message) {
  return inner_->handle_ready_for_query(std::move(message));
}

TryAsyncStream<PgStep> PgConnection::fetch_many(vorn::Query<Postgres> query) { return inner_->fetch_many(std::move(query)); }
Task<Result<std::optional<PgRow>>> PgConnection::fetch_optional(vorn::Query<Postgres> query) {
  return inner_->fetch_optional(std::move(query));
}
Task<Result<vorn::Describe<Postgres>>> PgConnection::describe(std::string_view sql) { return inner_->describe(sql); }
// sql and parameter_types are passed on as views and nothing is copied here, so the caller should
// keep them alive until the task completes.
Task<Result<PgPrepared>> PgConnection::prepare(std::string_view sql, std::span<const PgTypeInfo> parameter_types,
                                               std::shared_ptr<const PgStatementMetadata> metadata, bool persistent) {
  return inner_->prepare(sql, parameter_types, std::move(metadata), persistent);
}
Task<Result<PgPrepared>> PgConnection::get_or_prepare(std::string_view sql, std::span<const PgTypeInfo> parameter_types,
                                                      bool persistent, std::shared_ptr<const PgStatementMetadata> metadata) {
  return inner_->get_or_prepare(sql, parameter_types, persistent, std::move(metadata));
}
Task<Result<void>> PgConnection::wait_for_close_complete(std::size_t count) { return inner_->wait_for_close_complete(count); }
Task<Result<TryAsyncStream<PgStep>>> PgConnection::run(std::string_view sql, std::optional<PgArguments> arguments,
                                                       bool persistent, std::shared_ptr<const PgStatementMetadata> metadata) {
  return inner_->run(sql, std::move(arguments), persistent, std::move(metadata));
}
Task<Result<std::vector<std::optional<bool>>>> PgConnection::get_nullable_for_columns(StatementId statement,
                                                                                      const PgStatementMetadata& metadata) {
  return inner_->get_nullable_for_columns(statement, metadata);
}
Task<Result<std::vector<std::optional<bool>>>> PgConnection::nullables_from_explain(StatementId statement,
                                                                                    std::size_t parameter_count) {
  return inner_->nullables_from_explain(statement, parameter_count);
}

// The task refers to *inner_, which lives on the heap: moving the handle leaves it valid,
// destroying the handle does not.
Task<Result<PgTypeInfo>> PgConnection::maybe_fetch_type_info_by_oid(Oid oid, bool should_fetch) {
  return inner_->types.type_info(*inner_, oid, should_fetch);
}
Task<Result<std::vector<PgTypeInfo>>> PgConnection::handle_parameter_description(ParameterDescription description) {
  return inner_->types.parameter_types(*inner_, std::move(description));
}
// With should_fetch off no query is sent, and columns of unknown types come back declared by OID
// only.
Task<Result<PgColumns>> PgConnection::handle_row_description(std::optional<RowDescription> description,
                                                            bool should_fetch) {
  return inner_->types.columns(*inner_, std::move(description), should_fetch);
}
// Sends no query if the type carries its OID or the catalog has its name cached; for an array,
// both the element name and that element's array OID must be cached.
Task<Result<Oid>> PgConnection::resolve_type_id(const PgType& ty) { return inner_->types.resolve_type_id(*inner_, ty); }
Task<Result<Oid>> PgConnection::fetch_type_id_by_name(std::string_view name) {
  return inner_->types.type_id_by_name(*inner_, name);
}
Task<Result<Oid>> PgConnection::fetch_array_type_id(const PgArrayOf& array) {
  return inner_->types.array_type_id(*inner_, array);
}

}  // namespace vorn::postgres
