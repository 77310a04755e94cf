// Statement preparation and the statement cache, query execution, and the executor
// operations of PgConnection.

#include <algorithm>

#include <fmt/format.h>

#include "connection/inner.h"
#include "vorn/core/logger.h"
#include "vorn/postgres/connection.h"
#include "vorn/postgres/message/bind.h"
#include "vorn/postgres/message/close.h"
#include "vorn/postgres/message/command_complete.h"
#include "vorn/postgres/message/data_row.h"
#include "vorn/postgres/message/describe.h"
#include "vorn/postgres/message/execute.h"
#include "vorn/postgres/message/parse.h"
#include "vorn/postgres/message/parse_complete.h"
#include "vorn/postgres/message/query.h"

namespace vorn::postgres {
namespace {

// The argument count travels in 16 bits, so this is the largest value that fits. run() checks
// against it before narrowing the count for Bind.
constexpr std::size_t kMaxArguments = 65535;

// The text is a format string known only at run time, so the compiler does not check it: each
// caller must supply one placeholder, which receives the message name.
Error unexpected_kind(std::string_view text, BackendMessageFormat got) {
  return Error::protocol(fmt::format(fmt::runtime(text), debug_name(got)));
}

// What one executing statement's reply stream owns: its SQL text and its statement logger.
struct RunState {
  // The logger is built from the member and not from the parameter, so sql has to stay declared
  // ahead of it; members are initialized in declaration order.
  RunState(std::string_view text, LogSettings settings) : sql(text), logger(sql, settings) {}
  std::string sql;
  QueryLogger logger;
};

// Turns the replies to one run() into steps: a left step per completed statement, a right step per
// row. It finishes at ReadyForQuery and not at the first CommandComplete, since a simple query may
// hold several statements. The session is borrowed and must outlive the stream.
Task<Result<void>> run_body(PgConnectionInner* session, std::unique_ptr<RunState> state,
                            std::shared_ptr<const PgStatementMetadata> metadata, PgValueFormat format,
                            Yielder<PgStep> yielder) {
  PgStream& stream = session->stream;
  for (;;) {
    // Rows already received are taken without a suspension each.
    VORN_CO_TRY(std::optional<ReceivedMessage> buffered, stream.try_recv());
    if (!buffered) {
      VORN_CO_TRY(ReceivedMessage read, co_await stream.recv());
      buffered.emplace(std::move(read));
    }
    ReceivedMessage& message = *buffered;
    switch (message.format) {
      // These acknowledge the messages run() or prepare() wrote, or say that there is nothing to
      // return. They carry nothing for the caller.
      case BackendMessageFormat::BindComplete:
      case BackendMessageFormat::CloseComplete:
      case BackendMessageFormat::EmptyQueryResponse:
      case BackendMessageFormat::NoData:
      case BackendMessageFormat::ParameterDescription:
      case BackendMessageFormat::ParseComplete:
      case BackendMessageFormat::PortalSuspended: break;
      case BackendMessageFormat::CommandComplete: {
        VORN_CO_TRY(CommandComplete complete, std::move(message).decode<CommandComplete>());
        const std::uint64_t n = complete.rows_affected();
        state->logger.increase_rows_affected(n);
        PgStep step = PgStep::left(PgQueryResult(n));
        co_await yielder.yield(std::move(step));
        break;
      }
      case BackendMessageFormat::DataRow: {
        state->logger.increment_rows_returned();
        VORN_CO_TRY(DataRow data, std::move(message).decode<DataRow>());
        // The row shares ownership of the metadata, so it stays usable after a later result set
        // has replaced the local pointer.
        PgStep step = PgStep::right(PgRow(std::move(data), format, metadata));
        co_await yielder.yield(std::move(step));
        break;
      }
      case BackendMessageFormat::RowDescription: {
        VORN_CO_TRY(RowDescription description, std::move(message).decode<RowDescription>());
        // Columns are resolved without awaiting a lookup. The connection is in the middle of a
        // reply here, so a query for type details could not be answered until the remaining
        // messages were read.
        PgColumns columns = session->types.known_columns(std::move(description));
        // A new object is made for each description because rows already yielded may still share
        // the previous one.
        auto next = std::make_shared<PgStatementMetadata>();
        next->columns = std::move(columns.first);
        next->column_index = std::make_shared<const PgColumnIndexMap>(std::move(columns.second));
        metadata = std::move(next);
        break;
      }
      case BackendMessageFormat::ReadyForQuery: {
        // This message closes the reply, so the session's bookkeeping is updated before the stream
        // ends.
        VORN_CO_CHECK(session->handle_ready_for_query(std::move(message)));
        co_return Result<void>{};
      }
      default:
        co_return unexpected(unexpected_kind("execute: unexpected message: {} (vorn_postgres::connection::executor:367)",
                                             message.format));
    }
  }
}

// The arguments of a query object, with a stored bind error as Error::Encode.
struct TakenQuery {
  std::string sql;
  std::shared_ptr<const PgStatementMetadata> metadata;
  std::optional<Error> bind_error;
  std::optional<PgArguments> arguments;
  bool persistent;
};

// Takes apart the query object so that the coroutines own everything they need and the caller's
// query may go away. A bind failure is stored instead of returned, and the coroutine reports it as
// its first act.
TakenQuery take_query(vorn::Query<Postgres> query) {
  TakenQuery taken{std::string(query.sql()), nullptr, std::nullopt, std::nullopt, query.persistent()};
  // Metadata from an already prepared statement is passed down so that prepare() can skip the
  // Describe.
  if (const PgStatement* statement = query.statement()) taken.metadata = statement->metadata();
  auto arguments = query.take_arguments();
  if (!arguments) {
    taken.bind_error.emplace(Error::Encode{std::move(arguments).error()});
  } else {
    // When this is left without a value, run() uses the simple query protocol and receives results
    // as text.
    taken.arguments = std::move(*arguments);
  }
  return taken;
}

Task<Result<void>> fetch_many_body(PgConnectionInner* conn, TakenQuery query, Yielder<PgStep> yielder) {
  // Reported before run() is called, so nothing has been written to the server for a query whose
  // arguments failed to encode.
  if (query.bind_error) co_return unexpected(std::move(*query.bind_error));
  VORN_CO_TRY(TryAsyncStream<PgStep> stream,
              co_await conn->run(query.sql, std::move(query.arguments), query.persistent, std::move(query.metadata)));
  for (;;) {
    std::optional<Result<PgStep>> item = co_await stream.next();
    if (!item) co_return Result<void>{};
    if (!*item) co_return unexpected(std::move(*item).error());
    co_await yielder.yield(std::move(**item));
  }
}

// Reads the whole reply even though it keeps one row. Errors that come after the first row are
// therefore still returned, and the reply is consumed up to its ReadyForQuery.
Task<Result<std::optional<PgRow>>> fetch_optional_body(PgConnectionInner* conn, TakenQuery query) {
  if (query.bind_error) co_return unexpected(std::move(*query.bind_error));
  VORN_CO_TRY(TryAsyncStream<PgStep> stream,
              co_await conn->run(query.sql, std::move(query.arguments), query.persistent, std::move(query.metadata)));
  std::optional<PgRow> first;
  for (;;) {
    std::optional<Result<PgStep>> item = co_await stream.next();
    if (!item) co_return first;
    if (!*item) co_return unexpected(std::move(*item).error());
    // Left steps are row counts and are passed over. Alternative 1 is the row; later rows are
    // dropped because first is already filled.
    if (!first && !(*item)->is_left()) first.emplace(std::get<1>(std::move((*item)->v)));
  }
}

}  // namespace

// Sends Parse, and Describe unless metadata was supplied, and returns the id with its metadata.
// Type lookups take this same connection, so they are placed before the first write and after the
// final ReadyForQuery, never between a request and its replies.
Task<Result<PgPrepared>> PgConnectionInner::prepare(std::string_view sql, std::span<const PgTypeInfo> parameter_types,
                                               std::shared_ptr<const PgStatementMetadata> metadata, bool persistent) {
  StatementId id = StatementId::unnamed();
  if (persistent) {
    // The id is claimed before the first suspension and is not given back on failure, so a failed
    // attempt leaves a gap instead of a reused name.
    id = next_statement;
    next_statement = id.next();
  }
  std::vector<Oid> oids;
  oids.reserve(parameter_types.size());
  for (const PgTypeInfo& ty : parameter_types) {
    VORN_CO_TRY(Oid oid, co_await types.resolve_type_id(*this, ty.pg_type()));
    oids.push_back(oid);
  }
  // Done after the lookups above, so that the replies read below belong to this Parse.
  VORN_CO_CHECK(co_await wait_until_ready());
  const Parse parse{id, sql, oids};
  VORN_CO_CHECK(stream.write_message(parse));
  if (!metadata) {
    const auto describe_message = postgres::Describe::statement(id);
    VORN_CO_CHECK(stream.write_message(describe_message));
  }
  // The Sync makes the server answer with ReadyForQuery, which each of the two paths below reads
  // before returning.
  queue_sync();
  VORN_CO_CHECK(co_await stream.flush());
  VORN_CO_CHECK(co_await stream.recv_expect<ParseComplete>());
  // With known metadata there was no Describe, so the ReadyForQuery follows ParseComplete
  // directly.
  if (metadata) {
    VORN_CO_CHECK(co_await recv_ready_for_query());
    co_return PgPrepared(id, std::move(metadata));
  }
  // False because ParseComplete has been taken already; asking for it again would meet the
  // parameter description instead.
  VORN_CO_TRY(RawDescription raw, co_await read_description(false));
  VORN_CO_TRY(std::shared_ptr<PgStatementMetadata> built, co_await build_metadata(std::move(raw)));
  // Building the metadata may have used the connection for lookups, so it is brought back to ready
  // before the caller writes Bind.
  VORN_CO_CHECK(co_await wait_until_ready());
  co_return PgPrepared(id, std::move(built));
}

// The replies come in a fixed order: parameters, then either a row description or NoData, then
// ReadyForQuery. An empty rows member in the result means that the statement returns no rows.
Task<Result<PgConnectionInner::RawDescription>> PgConnectionInner::read_description(bool parse_complete_first) {
  if (parse_complete_first) VORN_CO_CHECK(co_await stream.recv_expect<ParseComplete>());
  VORN_CO_TRY(ParameterDescription params, co_await stream.recv_expect<ParameterDescription>());
  VORN_CO_TRY(ReceivedMessage rows_message, co_await stream.recv());
  std::optional<RowDescription> rows;
  if (rows_message.format == BackendMessageFormat::RowDescription) {
    VORN_CO_TRY(RowDescription decoded, std::move(rows_message).decode<RowDescription>());
    rows.emplace(std::move(decoded));
  } else if (rows_message.format != BackendMessageFormat::NoData) {
    co_return unexpected(unexpected_kind(
        "expecting RowDescription or NoData but received {} (vorn_postgres::connection::executor:119)",
        rows_message.format));
  }
  // Read before returning so that the caller can use the connection for type lookups right away.
  VORN_CO_CHECK(co_await recv_ready_for_query());
  co_return RawDescription{std::move(params), std::move(rows)};
}

// Must run after the description has been read to its end, since both steps may suspend on lookups
// over this connection.
Task<Result<std::shared_ptr<PgStatementMetadata>>> PgConnectionInner::build_metadata(RawDescription raw) {
  VORN_CO_TRY(std::vector<PgTypeInfo> parameters, co_await types.parameter_types(*this, std::move(raw.parameters)));
  VORN_CO_TRY(PgColumns columns, co_await types.columns(*this, std::move(raw.rows), true));
  auto built = std::make_shared<PgStatementMetadata>();
  built->columns = std::move(columns.first);
  built->column_index = std::make_shared<const PgColumnIndexMap>(std::move(columns.second));
  built->parameters = std::move(parameters);
  co_return built;
}

// Tells whether metadata could be built without a lookup, and does no I/O itself. A statement with
// neither parameters nor rows counts as known, because all_of is true for an empty range.
bool PgConnectionInner::types_known(const RawDescription& raw) const {
  const auto known = [&](Oid oid) { return types.is_known(oid); };
  if (!std::all_of(raw.parameters.types.begin(), raw.parameters.types.end(), known)) return false;
  if (!raw.rows) return true;
  return std::all_of(raw.rows->fields.begin(), raw.rows->fields.end(), [&](const Field& f) { return known(f.type_oid); });
}

Task<Result<PgPrepared>> PgConnectionInner::get_or_prepare(std::string_view sql, std::span<const PgTypeInfo> parameter_types,
                                                      bool persistent,
                                                      std::shared_ptr<const PgStatementMetadata> metadata) {
  // The key is the SQL text. A hit returns a copy, which stays valid when a later insert evicts
  // the entry.
  if (PgPrepared* cached = statement_cache.get_mut(sql)) co_return *cached;
  VORN_CO_TRY(PgPrepared prepared, co_await prepare(sql, parameter_types, std::move(metadata), persistent));
  if (persistent && statement_cache.is_enabled()) {
    // A full cache gives back the entry it dropped. The server would keep that statement for the
    // rest of the session, so it is closed here; if closing fails, this call fails as well.
    if (std::optional<PgPrepared> evicted = statement_cache.insert(sql, prepared))
      VORN_CO_CHECK(co_await close_evicted(evicted->first));
  }
  co_return prepared;
}

// Completes a whole exchange of its own, Close and Sync out, CloseComplete and ReadyForQuery in,
// so that the caller can go straight on to Bind.
Task<Result<void>> PgConnectionInner::close_evicted(StatementId statement) {
  const auto close = Close::statement(statement);
  VORN_CO_CHECK(stream.write_message(close));
  queue_sync();
  VORN_CO_CHECK(co_await stream.flush());
  VORN_CO_CHECK(co_await wait_for_close_complete(1));
  co_return co_await recv_ready_for_query();
}

// Reads until count CloseComplete messages have arrived; a PortalSuspended is passed over without
// being counted. With a count of 0 it returns without reading. The ReadyForQuery that follows is
// left to the caller.
Task<Result<void>> PgConnectionInner::wait_for_close_complete(std::size_t count) {
  while (count > 0) {
    VORN_CO_TRY(ReceivedMessage message, co_await stream.recv());
    if (message.format == BackendMessageFormat::PortalSuspended) continue;
    if (message.format != BackendMessageFormat::CloseComplete)
      co_return unexpected(unexpected_kind(
          "expecting PortalSuspended or CloseComplete but received {} (vorn_postgres::connection::executor:146)",
          message.format));
    --count;
  }
  co_return Result<void>{};
}

// Writes the request and returns the stream that reads its replies. With arguments it uses the
// extended protocol and binary values, without them a simple query and text. Errors from preparing
// come from this call, errors during execution from the stream.
Task<Result<TryAsyncStream<PgStep>>> PgConnectionInner::run(std::string_view sql, std::optional<PgArguments> arguments,
                                                       bool persistent,
                                                       std::shared_ptr<const PgStatementMetadata> metadata) {
  // Copies the SQL, so the caller's view need not outlive this call even though the stream may run
  // much later.
  auto state = std::make_unique<RunState>(sql, logging);
  VORN_CO_CHECK(co_await wait_until_ready());
  PgValueFormat format = PgValueFormat::Text;
  if (arguments) {
    const std::size_t count = arguments->buffer.value_count;
    // Checked ahead of get_or_prepare, so an oversized query leaves no statement behind and the
    // cast to 16 bits below cannot lose digits: 65535 passes, 65536 is refused.
    if (count > kMaxArguments)
      co_return unexpected(Error::protocol(fmt::format(
          "PgConnection::run(): too many arguments for query: {} (vorn_postgres::connection::executor:220)", count)));
    VORN_CO_TRY(PgPrepared prepared, co_await get_or_prepare(state->sql, arguments->parameter_types, persistent,
                                                            std::move(metadata)));
    // The two steps of PgArguments::apply_patches, with the lookups awaited.
    VORN_CO_CHECK(arguments->apply_byte_patches(prepared.second->parameters));
    // Some types have ids that were unknown when the arguments were encoded. Each hole is a place
    // in the encoded bytes reserved for such an id, found either by type name or as the array type
    // of an element, and must be filled before Bind is built.
    for (const auto& [offset, kind] : arguments->buffer.holes) {
      Result<Oid> oid = std::holds_alternative<HoleKind::ByName>(kind.value)
                            ? co_await types.type_id_by_name(*this, std::get<HoleKind::ByName>(kind.value).name.view())
                            : co_await types.array_type_id(*this, *std::get<HoleKind::ArrayOf>(kind.value).array);
      if (!oid) co_return unexpected(std::move(oid).error());
      arguments->buffer.fill_hole(offset, *oid);
    }
    // Preparing and the lookups may have used the connection, so Bind waits until their replies
    // have been dealt with.
    VORN_CO_CHECK(co_await wait_until_ready());
    // A single format code applies to all parameters and all result columns, so one element serves
    // whatever the count is.
    static constexpr PgValueFormat kBinary[] = {PgValueFormat::Binary};
    const Bind bind{PortalId::unnamed(),     prepared.first, kBinary, static_cast<std::uint16_t>(count),
                    arguments->buffer.bytes, kBinary};
    VORN_CO_CHECK(stream.write_message(bind));
    // A row limit of 0 means no limit: the portal runs to its end in one Execute.
    const Execute execute{PortalId::unnamed(), 0};
    VORN_CO_CHECK(stream.write_message(execute));
    const auto close = Close::portal(PortalId::unnamed());
    VORN_CO_CHECK(stream.write_message(close));
    queue_sync();
    format = PgValueFormat::Binary;
    // No Describe is sent for the portal, so the rows are decoded with the columns learned when
    // the statement was prepared.
    metadata = std::move(prepared.second);
    // The encoded arguments can go now, but not earlier, because Bind was built from their buffer.
    arguments.reset();
  } else {
    const postgres::Query query{state->sql};
    VORN_CO_CHECK(stream.write_message(query));
    // A simple query is answered with ReadyForQuery without a Sync, so the expected reply is
    // counted here instead of through queue_sync().
    ++pending_ready_count;
    // Starts out empty and is replaced in run_body when the server sends a RowDescription ahead of
    // the rows.
    metadata = std::make_shared<const PgStatementMetadata>();
  }
  VORN_CO_CHECK(co_await stream.flush());
  // The lambda borrows locals of this coroutine, so it has to be called before they go. run_body
  // takes its parameters by value and keeps them in its own frame from then on.
  co_return TryAsyncStream<PgStep>([&](Yielder<PgStep> yielder) {
    return run_body(this, std::move(state), std::move(metadata), format, std::move(yielder));
  });
}

// The query is taken apart at once, not when the stream is first read. The stream keeps a pointer
// to this object, which must therefore outlive it.
TryAsyncStream<PgStep> PgConnectionInner::fetch_many(vorn::Query<Postgres> query) {
  TakenQuery taken = take_query(std::move(query));
  return TryAsyncStream<PgStep>(
      [&](Yielder<PgStep> yielder) { return fetch_many_body(this, std::move(taken), std::move(yielder)); });
}

// Not a coroutine itself: the query is unpacked during the call, and the returned task owns the
// result.
Task<Result<std::optional<PgRow>>> PgConnectionInner::fetch_optional(vorn::Query<Postgres> query) {
  return fetch_optional_body(this, take_query(std::move(query)));
}

}  // namespace vorn::postgres
