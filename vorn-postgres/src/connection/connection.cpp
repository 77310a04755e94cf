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
PgConnection::PgConnection(PgConnection&&) noexcept = default;
PgConnection& PgConnection::operator=(PgConnection&&) noexcept = default;
PgConnection::~PgConnection() = default;

bool PgConnection::is_broken() const { return inner_->stream.is_broken(); }
std::uint32_t PgConnection::backend_pid() const { return inner_->backend_pid; }
std::uint32_t PgConnection::cancel_id() const { return inner_->cancel_id; }
TransactionStatus PgConnection::txn_status() const { return inner_->txn_status; }
std::size_t PgConnection::pending_ready_count() const { return inner_->pending_ready_count; }
std::optional<std::uint32_t> PgConnection::server_version_num() const { return inner_->stream.version_number(); }

std::optional<std::string_view> PgConnection::server_param(std::string_view name) const {
  const auto& params = inner_->stream.server_params();
  auto it = params.find(name);
  if (it == params.end()) return std::nullopt;
  return it->second;
}

void PgConnection::queue_sync() {
  if (!inner_->stream.write_message(Sync{})) bug("Sync should not be too big for protocol");
  ++inner_->pending_ready_count;
}

Task<Result<void>> PgConnection::wait_until_ready() {
  PgStream& stream = inner_->stream;
  if (!stream.socket().write_buffer_mut().is_empty()) VORN_CO_CHECK(co_await stream.flush());
  while (inner_->pending_ready_count > 0) {
    VORN_CO_TRY(ReceivedMessage message, co_await stream.recv());
    if (message.format == BackendMessageFormat::ReadyForQuery) VORN_CO_CHECK(handle_ready_for_query(std::move(message)));
  }
  co_return Result<void>{};
}

Task<Result<void>> PgConnection::discard_owed_replies() {
  PgStream& stream = inner_->stream;
  if (!stream.socket().write_buffer_mut().is_empty()) VORN_CO_CHECK(co_await stream.flush());
  while (inner_->pending_ready_count > 0) {
    Result<ReceivedMessage> message = co_await stream.recv();
    if (!message) {
      if (message.error().kind() != Error::Kind::Database || stream.is_broken()) co_return unexpected(std::move(message).error());
      continue;
    }
    if (message->format == BackendMessageFormat::ReadyForQuery) VORN_CO_CHECK(handle_ready_for_query(std::move(*message)));
  }
  co_return Result<void>{};
}

Task<Result<void>> PgConnection::recv_ready_for_query() {
  VORN_CO_TRY(ReadyForQuery ready, co_await inner_->stream.recv_expect<ReadyForQuery>());
  if (inner_->pending_ready_count == 0) {
    inner_->stream.mark_broken();
    co_return unexpected(too_many_ready_for_query());
  }
  --inner_->pending_ready_count;
  inner_->txn_status = ready.transaction_status;
  co_return Result<void>{};
}

Result<void> PgConnection::handle_ready_for_query(ReceivedMessage message) {
  if (inner_->pending_ready_count == 0) {
    inner_->stream.mark_broken();
    return unexpected(too_many_ready_for_query());
  }
  --inner_->pending_ready_count;
  ReadyForQuery ready = VORN_TRY(std::move(message).decode<ReadyForQuery>());
  inner_->txn_status = ready.transaction_status;
  return {};
}

}  // namespace vorn::postgres
