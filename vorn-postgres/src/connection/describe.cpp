// The describe of a text: its statement prepared and described, and its columns' nullability,
// pipelined as connection/nullability.h lays out.

#include <fmt/format.h>

#include "connection/cancel.h"
#include "connection/inner.h"
#include "connection/nullability.h"
#include "vorn/core/duration.h"
#include "vorn/core/net/deadline.h"
#include "vorn/postgres/connection.h"
#include "vorn/postgres/message/describe.h"
#include "vorn/postgres/message/parse.h"
#include "vorn/postgres/parameter_count.h"

namespace vorn::postgres {

Task<Result<vorn::Describe<Postgres>>> PgConnectionInner::describe(std::string_view sql) {
  if (describe_timeout.count() <= 0) return describe_text(std::string(sql));
  return describe_bounded(std::string(sql));
}

Task<Result<vorn::Describe<Postgres>>> PgConnectionInner::describe_bounded(std::string sql) {
  const std::chrono::milliseconds limit = describe_timeout;
  net::Deadline deadline(limit);
  const ScopedDeadline scope(stream, deadline);
  Result<vorn::Describe<Postgres>> described = co_await net::run_until(deadline, describe_text(std::move(sql)));
  if (described || !deadline.expired()) co_return described;
  // The exchange was abandoned half-way, and the server may still be at work on it.
  stream.mark_broken();
  bool cancelled = false;
  if (cancel_target && (backend_pid != 0 || cancel_id != 0)) {
    Result<void> sent = co_await send_cancel_request(*cancel_target, backend_pid, cancel_id);
    cancelled = sent.has_value();
  }
  co_return unexpected(Error(IoError::custom(
      IoErrorKind::TimedOut,
      BoxDynError(fmt::format("timed out after {} waiting for the server to describe the query (a lock held by "
                              "another session, or a server that stopped answering); {}the next query connects anew",
                              Duration::from_chrono(limit).debug(),
                              cancelled ? "the server was asked to cancel it, and " : "")))));
}

Task<Result<vorn::Describe<Postgres>>> PgConnectionInner::describe_text(std::string sql) {
  VORN_CO_CHECK(co_await wait_until_ready());
  // Outside a transaction block the plan query goes out with the statement's own Parse, for
  // the parameter count read off the text; a wrong count only costs the later round trip. A
  // statement that plainly returns no rows needs no plan.
  std::optional<std::size_t> guessed;
  if (!statement_cache.contains_key(sql) && is_explain_available() && txn_status == TransactionStatus::Idle &&
      may_return_rows(sql))
    guessed = count_parameters(sql);
  PgDescribed found;
  if (guessed) {
    VORN_CO_TRY(PgDescribed planned, co_await describe_planned(sql, *guessed));
    found = std::move(planned);
  } else {
    VORN_CO_TRY(PgPrepared prepared, co_await get_or_prepare(sql, {}, true, nullptr));
    VORN_CO_TRY(std::vector<std::optional<bool>> flags, co_await get_nullable_for_columns(prepared.first, *prepared.second));
    found = PgDescribed(std::move(prepared), std::move(flags));
  }
  auto& [prepared, nullable] = found;
  vorn::Describe<Postgres> described;
  described.columns = prepared.second->columns;
  described.parameters = vorn::Describe<Postgres>::Parameters::left(prepared.second->parameters);
  described.nullable = std::move(nullable);
  co_return described;
}


Task<Result<PgConnectionInner::PgDescribed>> PgConnectionInner::describe_planned(std::string_view sql, std::size_t guessed) {
  const StatementId id = next_statement;
  next_statement = id.next();
  const std::vector<Oid> no_types;
  const Parse parse{id, sql, no_types};
  VORN_CO_CHECK(stream.write_message(parse));
  const auto describe_message = postgres::Describe::statement(id);
  VORN_CO_CHECK(stream.write_message(describe_message));
  queue_sync();
  PgNullability nullability(*this, id);
  VORN_CO_CHECK(nullability.write_plan(guessed));
  VORN_CO_CHECK(co_await stream.flush());
  Result<RawDescription> raw = co_await read_description(true);
  if (!raw) {
    // The Parse error is the answer; the plan query behind it failed too and is dropped.
    if (!stream.is_broken()) (void)co_await discard_owed_replies();
    co_return unexpected(std::move(raw).error());
  }
  if (raw->parameters.types.size() != guessed) {
    // The plan query asked for the wrong number of parameters and fails: ask again later.
    VORN_CO_CHECK(co_await nullability.drop_plan());
  } else if (!types_known(*raw)) {
    // Type lookups are queries of their own: the plan's replies come first.
    VORN_CO_CHECK(co_await nullability.read_plan());
  }
  Result<std::shared_ptr<PgStatementMetadata>> metadata = co_await build_metadata(std::move(*raw));
  if (!metadata) {
    if (nullability.plan_owed() && !stream.is_broken()) (void)co_await nullability.drop_plan();
    co_return unexpected(std::move(metadata).error());
  }
  const PgPrepared prepared(id, std::move(*metadata));
  if (statement_cache.is_enabled()) {
    if (std::optional<PgPrepared> evicted = statement_cache.insert(sql, prepared)) {
      if (nullability.plan_owed()) VORN_CO_CHECK(co_await nullability.read_plan());
      VORN_CO_CHECK(co_await close_evicted(evicted->first));
    }
  }
  VORN_CO_TRY(std::vector<std::optional<bool>> nullable, co_await nullability.infer(*prepared.second));
  co_return PgDescribed(prepared, std::move(nullable));
}

Task<Result<std::vector<std::optional<bool>>>> PgConnectionInner::get_nullable_for_columns(
    StatementId statement, const PgStatementMetadata& metadata) {
  PgNullability nullability(*this, statement);
  co_return co_await nullability.infer(metadata);
}

Task<Result<std::vector<std::optional<bool>>>> PgConnectionInner::nullables_from_explain(StatementId statement,
                                                                                    std::size_t parameter_count) {
  PgNullability nullability(*this, statement);
  co_return co_await nullability.from_plan(parameter_count);
}

}  // namespace vorn::postgres
