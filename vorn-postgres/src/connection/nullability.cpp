// Nullability inference: the catalog query over pg_attribute and the generic plan.

#include "connection/nullability.h"

#include <algorithm>
#include <array>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "connection/catalog_queries.h"
#include "connection/inner.h"
#include "event.h"
#include "vorn/core/json_parse.h"
#include "vorn/core/query.h"
#include "vorn/core/text.h"
#include "vorn/postgres/explain.h"
#include "vorn/postgres/message/data_row.h"
#include "vorn/postgres/message/query.h"
#include "vorn/postgres/postgres.h"

namespace vorn::postgres {
namespace {

constexpr std::string_view kDescribeTarget = "vorn_postgres::connection::describe";
constexpr std::string_view kTooManyColumnsFields[] = {"message", "stmt_id", "num_columns"};
constexpr trace::Metadata kTooManyColumnsMeta =
    detail::event_metadata(kDescribeTarget, log::Level::Debug, kTooManyColumnsFields, __LINE__);
trace::Callsite g_too_many_columns(kTooManyColumnsMeta);
constexpr std::string_view kPlanFailedFields[] = {"message", "stmt_id", "error"};
constexpr trace::Metadata kPlanFailedMeta =
    detail::event_metadata(kDescribeTarget, log::Level::Debug, kPlanFailedFields, __LINE__);
trace::Callsite g_plan_failed(kPlanFailedMeta);

// EXPLAIN output nests two JSON levels per plan level.
constexpr std::size_t kMaxExplainJsonDepth = 1024;

}  // namespace

std::vector<Oid> PgTableColumns::missing(std::span<const PgColumn> columns) const {
  std::vector<Oid> tables;
  for (const PgColumn& column : columns) {
    const std::optional<Oid> table = column.table_oid();
    const std::optional<std::int16_t> number = column.attribute_number();
    if (!table || !number) continue;
    // A table met before is asked again for a column it did not list (added since).
    if (auto found = not_null_.find(*table); found != not_null_.end() && found->second.contains(*number)) continue;
    if (std::find(tables.begin(), tables.end(), *table) == tables.end()) tables.push_back(*table);
  }
  return tables;
}

PgTableColumns::Flags PgTableColumns::nullable(std::span<const PgColumn> columns) const {
  Flags flags;
  flags.reserve(columns.size());
  for (const PgColumn& column : columns) {
    std::optional<bool> flag;
    const std::optional<Oid> table = column.table_oid();
    const std::optional<std::int16_t> number = column.attribute_number();
    if (table && number) {
      if (auto found = not_null_.find(*table); found != not_null_.end()) {
        if (auto attribute = found->second.find(*number); attribute != found->second.end()) flag = !attribute->second;
      }
    }
    flags.push_back(flag);
  }
  return flags;
}

Result<void> PgNullability::write_plan(std::size_t parameter_count) {
  plan_owed_ = VORN_TRY(write_explain(parameter_count));
  return {};
}

Task<Result<void>> PgNullability::read_plan() {
  plan_ = co_await read_explain_replies(plan_owed_);
  plan_owed_ = 0;
  if (!*plan_ && session_.stream.is_broken()) co_return unexpected(std::move(*plan_).error());
  co_return Result<void>{};
}

Task<Result<void>> PgNullability::drop_plan() {
  plan_owed_ = 0;
  co_return co_await session_.discard_owed_replies();
}

Task<Result<PgNullability::Flags>> PgNullability::infer(const PgStatementMetadata& metadata) {
  const std::vector<PgColumn>& columns = metadata.columns;
  if (columns.empty() || columns.size() * 3 > 65535) {
    if (!columns.empty()) {
      trace::emit_event(g_too_many_columns, [&] {
        return std::array<trace::FieldValue, 3>{trace::MessageValue{"number of columns in query is too large to pull nullability for"},
                                                trace::DebugValue{statement_.debug()},
                                                static_cast<std::uint64_t>(columns.size())};
      });
    }
    // A plan query sent ahead is not needed: its replies, errors included, are dropped.
    if (plan_owed_ > 0) VORN_CO_CHECK(co_await drop_plan());
    co_return Flags{};
  }
  const bool explain = session_.is_explain_available();
  if (explain && plan_owed_ == 0 && !plan_) VORN_CO_CHECK(write_plan(metadata.parameters.size()));
  if (plan_owed_ > 0) {
    if (!session_.stream.socket().write_buffer_mut().is_empty()) VORN_CO_CHECK(co_await session_.stream.flush());
    VORN_CO_CHECK(co_await read_plan());
  }
  VORN_CO_CHECK(co_await fetch_tables(columns));
  Flags nullables = session_.table_columns.nullable(columns);
  if (!plan_ || !explain) co_return nullables;
  if (!*plan_) {
    // The statement prepared and described: a plan the server would not give for all-NULL
    // arguments (a NOT NULL domain, a constant the planner folds into an error) leaves the
    // catalog's answer, as a server without plans does. Its replies were read to the end.
    trace::emit_event(g_plan_failed, [&] {
      return std::array<trace::FieldValue, 3>{trace::MessageValue{"no query plan for nullability; the catalog's answer stands"},
                                              trace::DebugValue{statement_.debug()}, plan_->error().display()};
    });
  } else {
    merge_nullables(nullables, **plan_);
  }
  co_return nullables;
}

Task<Result<void>> PgNullability::fetch_tables(std::span<const PgColumn> columns) {
  const std::vector<Oid> tables = session_.table_columns.missing(columns);
  if (tables.empty()) co_return Result<void>{};
  std::string oids = "{";
  for (const Oid table : tables) {
    if (oids.size() > 1) oids += ',';
    oids += std::to_string(table.value);
  }
  oids += '}';
  using Row = std::tuple<Oid, std::int16_t, bool>;
  Result<std::vector<Row>> rows =
      co_await query_as<Postgres, Row>(catalog::kTableColumnsQuery).bind(std::string_view(oids)).fetch_all(session_);
  if (!rows)
    co_return unexpected(Error::protocol(fmt::format("error from nullables query: {}; query: {} (vorn_postgres::connection::describe:492)",
                                                     rows.error().display(), debug_str(catalog::kTableColumnsQuery))));
  for (const Oid table : tables) session_.table_columns.add_table(table);
  for (const auto& [table, number, not_null] : *rows) session_.table_columns.add_attribute(table, number, not_null);
  co_return Result<void>{};
}

Task<Result<PgNullability::Flags>> PgNullability::from_plan(std::size_t parameter_count) {
  VORN_CO_CHECK(co_await session_.wait_until_ready());
  VORN_CO_TRY(std::size_t queries, write_explain(parameter_count));
  VORN_CO_CHECK(co_await session_.stream.flush());
  co_return co_await read_explain_replies(queries);
}

Result<std::size_t> PgNullability::write_explain(std::size_t parameter_count) {
  std::optional<DisplayId> name = statement_.display();
  if (!name)
    return unexpected(Error::protocol(
        fmt::format("cannot EXPLAIN unnamed statement: {} (vorn_postgres::connection::describe:524)", statement_.debug())));
  // A custom plan for all-NULL arguments may fold joins away ("One-Time Filter: false"), so
  // the plan is the generic one. Outside a transaction block the statements of one Query run
  // as one implicit transaction: SET LOCAL ends with it, also when the EXPLAIN fails, and the
  // session's own setting is untouched. Inside a block they run in a savepoint that a Query of
  // its own rolls back and releases: the setting returns to the session's, and a failed EXPLAIN
  // leaves the block as it was. The costs are not read: without them the plan is a smaller
  // document to send and read (a describe took about 0.05 ms less).
  const bool in_block = session_.txn_status != TransactionStatus::Idle;
  std::string text = in_block ? "SAVEPOINT vorn_explain; SET LOCAL plan_cache_mode = force_generic_plan; "
                              : "SET LOCAL plan_cache_mode = force_generic_plan; ";
  text += "EXPLAIN (VERBOSE, COSTS OFF, FORMAT JSON) EXECUTE ";
  text += name->to_string();
  if (parameter_count > 0) {
    text += '(';
    for (std::size_t i = 0; i < parameter_count; ++i) text += i == 0 ? "NULL" : ", NULL";
    text += ')';
  }
  const postgres::Query explain_query{text};
  VORN_TRY(session_.stream.write_message(explain_query));
  ++session_.pending_ready_count;
  if (!in_block) return std::size_t{1};
  const postgres::Query restore_query{"ROLLBACK TO SAVEPOINT vorn_explain; RELEASE SAVEPOINT vorn_explain"};
  VORN_TRY(session_.stream.write_message(restore_query));
  ++session_.pending_ready_count;
  return std::size_t{2};
}

Task<Result<PgNullability::Flags>> PgNullability::read_explain_replies(std::size_t queries) {
  PgStream& stream = session_.stream;
  std::optional<std::string> document;
  std::optional<Error> failure;
  // The replies are read up to the last ReadyForQuery past a server error or a message that
  // does not decode, and the first failure is the answer; a receive that fails otherwise ends
  // the reading at once.
  for (std::size_t ready = 0; ready < queries;) {
    Result<ReceivedMessage> message = co_await stream.recv();
    Result<void> step;
    if (!message) {
      if (message.error().kind() != Error::Kind::Database || stream.is_broken()) co_return unexpected(std::move(message).error());
      step = unexpected(std::move(message).error());
    } else if (message->format == BackendMessageFormat::DataRow && !document && ready == 0) {
      Result<DataRow> row = std::move(*message).decode<DataRow>();
      std::optional<ByteSpan> value = row && row->len() > 0 ? row->get(0) : std::nullopt;
      if (!row) step = unexpected(std::move(row).error());
      else if (value) document.emplace(reinterpret_cast<const char*>(value->data()), value->size());
    } else if (message->format == BackendMessageFormat::ReadyForQuery) {
      ++ready;
      step = session_.handle_ready_for_query(std::move(*message));
    }
    if (!step) {
      if (stream.is_broken()) co_return unexpected(std::move(step).error());
      if (!failure) failure.emplace(std::move(step).error());
    }
  }
  if (failure) co_return unexpected(std::move(*failure));
  if (!document) co_return unexpected(Error(Error::RowNotFound{}));
  // Each plan level nests two JSON levels; the reader of the plan does not recurse.
  json::JsonResult<json::Value> parsed = json::parse(*document, json::DuplicateKeys::Reject, kMaxExplainJsonDepth);
  if (!parsed) co_return unexpected(Error(Error::Decode{BoxDynError(std::move(parsed).error())}));
  json::JsonResult<std::vector<Explain>> plans = read_explain(*parsed);
  if (!plans) co_return unexpected(Error(Error::Decode{BoxDynError(std::move(plans).error())}));
  co_return nullables_from_plan(*plans);
}

}  // namespace vorn::postgres
