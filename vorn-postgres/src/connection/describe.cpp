// Catalog type resolution (OIDs to types through pg_type, pg_range, pg_enum and pg_attribute,
// type names to OIDs through regtype) and the nullability of a prepared statement's columns.

#include <algorithm>
#include <array>
#include <functional>
#include <tuple>

#include <fmt/format.h>

#include "connection/catalog_queries.h"
#include "connection/inner.h"
#include "connection/parameter_count.h"
#include "event.h"
#include "vorn/core/json_parse.h"
#include "vorn/core/query_builder.h"
#include "vorn/core/text.h"
#include "vorn/postgres/connection.h"
#include "vorn/postgres/explain.h"
#include "vorn/postgres/message/data_row.h"
#include "vorn/postgres/message/describe.h"
#include "vorn/postgres/message/parse.h"
#include "vorn/postgres/message/parse_complete.h"
#include "vorn/postgres/message/query.h"
#include "vorn/postgres/postgres.h"

namespace vorn::postgres {
namespace {

enum class TypType { Base, Composite, Domain, Enum, Pseudo, Range };
enum class TypCategory {
  Array, Boolean, Composite, DateTime, Enum, Geometric, Network, Numeric,
  Pseudo, Range, String, Timespan, User, BitString, Unknown,
};

std::optional<TypType> typtype_from(std::int8_t byte) {
  switch (byte) {
    case 'b': return TypType::Base;
    case 'c': return TypType::Composite;
    case 'd': return TypType::Domain;
    case 'e': return TypType::Enum;
    case 'p': return TypType::Pseudo;
    case 'r': return TypType::Range;
    default: return std::nullopt;
  }
}

std::optional<TypCategory> typcategory_from(std::int8_t byte) {
  switch (byte) {
    case 'A': return TypCategory::Array;
    case 'B': return TypCategory::Boolean;
    case 'C': return TypCategory::Composite;
    case 'D': return TypCategory::DateTime;
    case 'E': return TypCategory::Enum;
    case 'G': return TypCategory::Geometric;
    case 'I': return TypCategory::Network;
    case 'N': return TypCategory::Numeric;
    case 'P': return TypCategory::Pseudo;
    case 'R': return TypCategory::Range;
    case 'S': return TypCategory::String;
    case 'T': return TypCategory::Timespan;
    case 'U': return TypCategory::User;
    case 'V': return TypCategory::BitString;
    case 'X': return TypCategory::Unknown;
    default: return std::nullopt;
  }
}

PgTypeInfo custom(Oid oid, std::string name, PgTypeKind kind) {
  return PgTypeInfo(PgType::custom(std::make_shared<const PgCustomType>(PgCustomType{oid, UStr(std::move(name)), std::move(kind)})));
}

// Takes the OID off the lookup stack when its lookup ends, however it ends.
class ResolvingGuard {
 public:
  ResolvingGuard(std::vector<Oid>& stack, Oid oid) : stack_(stack) { stack_.push_back(oid); }
  ~ResolvingGuard() { stack_.pop_back(); }
  ResolvingGuard(const ResolvingGuard&) = delete;
  ResolvingGuard& operator=(const ResolvingGuard&) = delete;

 private:
  std::vector<Oid>& stack_;
};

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

// The single column of every row of the catalog nullability query.
Task<Result<std::vector<std::optional<bool>>>> collect_nullables(TryAsyncStream<PgStep> stream) {
  std::vector<std::optional<bool>> out;
  for (;;) {
    std::optional<Result<PgStep>> item = co_await stream.next();
    if (!item) co_return out;
    if (!*item) co_return unexpected(std::move(*item).error());
    const PgRow* row = (*item)->as_right();
    if (!row) continue;
    VORN_CO_TRY(std::optional<bool> flag, row->try_get<std::optional<bool>>(std::size_t{0}));
    out.push_back(flag);
  }
}

}  // namespace

Task<Result<PgTypeInfo>> PgConnection::maybe_fetch_type_info_by_oid(Oid oid, bool should_fetch) {
  if (std::optional<PgTypeInfo> builtin = PgTypeInfo::try_from_oid(oid)) co_return std::move(*builtin);
  if (auto it = inner_->type_info_by_oid.find(oid); it != inner_->type_info_by_oid.end()) co_return it->second;
  if (!should_fetch) co_return PgTypeInfo(PgType::declare_with_oid(oid));
  std::vector<Oid>& resolving = inner_->resolving_types;
  if (std::find(resolving.begin(), resolving.end(), oid) != resolving.end())
    co_return unexpected(Error::protocol(fmt::format(
        "the catalog type with OID {} contains itself through its element, base, subtype or field types", oid.value)));
  if (resolving.size() >= kMaxTypeDepth)
    co_return unexpected(Error::protocol(
        fmt::format("catalog types nested deeper than {} levels (at the type with OID {})", kMaxTypeDepth, oid.value)));
  ResolvingGuard guard(resolving, oid);
  VORN_CO_TRY(PgTypeInfo fetched, co_await fetch_type_by_oid(oid));
  inner_->type_info_by_oid.insert_or_assign(oid, fetched);
  inner_->type_oid_by_name.insert_or_assign(UStr(std::string(fetched.pg_type().name())), oid);
  co_return fetched;
}

Task<Result<PgTypeInfo>> PgConnection::fetch_type_by_oid(Oid oid) {
  using Row = std::tuple<std::string, std::int8_t, std::int8_t, Oid, Oid, Oid>;
  VORN_CO_TRY(Row row, co_await query_as<Postgres, Row>(catalog::kTypeQuery).bind(oid).fetch_one(*this));
  auto& [name, typtype_byte, category_byte, relid, elem, basetype] = row;
  const std::optional<TypType> typtype = typtype_from(typtype_byte);
  const std::optional<TypCategory> category = typcategory_from(category_byte);
  if (typtype == TypType::Domain) co_return co_await fetch_domain_by_oid(oid, basetype, std::move(name));
  if (typtype == TypType::Base && category == TypCategory::Array) {
    VORN_CO_TRY(PgTypeInfo element, co_await maybe_fetch_type_info_by_oid(elem, true));
    co_return custom(oid, std::move(name), PgTypeKind::array(std::move(element)));
  }
  if (typtype == TypType::Composite && category == TypCategory::Composite)
    co_return co_await fetch_composite_by_oid(oid, relid, std::move(name));
  if (typtype == TypType::Enum && category == TypCategory::Enum)
    co_return co_await fetch_enum_by_oid(oid, std::move(name));
  if (typtype == TypType::Pseudo && category == TypCategory::Pseudo)
    co_return custom(oid, std::move(name), PgTypeKind::pseudo());
  if (typtype == TypType::Range && category == TypCategory::Range)
    co_return co_await fetch_range_by_oid(oid, std::move(name));
  co_return custom(oid, std::move(name), PgTypeKind::simple());
}

Task<Result<PgTypeInfo>> PgConnection::fetch_domain_by_oid(Oid oid, Oid base, std::string name) {
  VORN_CO_TRY(PgTypeInfo base_type, co_await maybe_fetch_type_info_by_oid(base, true));
  co_return custom(oid, std::move(name), PgTypeKind::domain(std::move(base_type)));
}

Task<Result<PgTypeInfo>> PgConnection::fetch_range_by_oid(Oid oid, std::string name) {
  VORN_CO_TRY(Oid subtype_oid, co_await query_scalar<Postgres, Oid>(catalog::kRangeQuery).bind(oid).fetch_one(*this));
  VORN_CO_TRY(PgTypeInfo subtype, co_await maybe_fetch_type_info_by_oid(subtype_oid, true));
  co_return custom(oid, std::move(name), PgTypeKind::range(std::move(subtype)));
}

Task<Result<PgTypeInfo>> PgConnection::fetch_enum_by_oid(Oid oid, std::string name) {
  VORN_CO_TRY(std::vector<std::string> labels,
              co_await query_scalar<Postgres, std::string>(catalog::kEnumQuery).bind(oid).fetch_all(*this));
  auto shared = std::make_shared<const PgEnumLabels>(std::move(labels));
  co_return custom(oid, std::move(name), PgTypeKind::enumeration(std::move(shared)));
}

Task<Result<PgTypeInfo>> PgConnection::fetch_composite_by_oid(Oid oid, Oid relation, std::string name) {
  using Row = std::tuple<std::string, Oid>;
  VORN_CO_TRY(std::vector<Row> rows,
              co_await query_as<Postgres, Row>(catalog::kCompositeQuery).bind(relation).fetch_all(*this));
  PgCompositeFields fields;
  fields.reserve(rows.size());
  for (auto& [field_name, field_oid] : rows) {
    VORN_CO_TRY(PgTypeInfo field_type, co_await maybe_fetch_type_info_by_oid(field_oid, true));
    fields.emplace_back(std::move(field_name), std::move(field_type));
  }
  auto shared = std::make_shared<const PgCompositeFields>(std::move(fields));
  co_return custom(oid, std::move(name), PgTypeKind::composite(std::move(shared)));
}

Task<Result<std::vector<PgTypeInfo>>> PgConnection::handle_parameter_description(ParameterDescription description) {
  std::vector<PgTypeInfo> types;
  types.reserve(description.types.size());
  for (Oid oid : description.types) {
    VORN_CO_TRY(PgTypeInfo ty, co_await maybe_fetch_type_info_by_oid(oid, true));
    types.push_back(std::move(ty));
  }
  co_return types;
}

Task<Result<PgColumns>> PgConnection::handle_row_description(std::optional<RowDescription> description,
                                                            bool should_fetch) {
  PgColumns out;
  if (!description) co_return out;
  out.first.reserve(description->fields.size());
  out.second.reserve(description->fields.size());
  for (std::size_t i = 0; i < description->fields.size(); ++i) {
    Field& field = description->fields[i];
    UStr name(std::move(field.name));
    VORN_CO_TRY(PgTypeInfo ty, co_await maybe_fetch_type_info_by_oid(field.type_oid, should_fetch));
    out.first.emplace_back(i, name, std::move(ty), field.table_oid, field.attribute_number);
    out.second.insert_or_assign(std::move(name), i);
  }
  co_return out;
}

Task<Result<Oid>> PgConnection::resolve_type_id(const PgType& ty) {
  if (std::optional<Oid> oid = ty.try_oid()) co_return *oid;
  if (ty.tag() == PgType::Tag::DeclareWithName) co_return co_await fetch_type_id_by_name(ty.name());
  if (const auto* array = ty.array_of_record()) co_return co_await fetch_array_type_id(**array);
  bug("a type description without an OID that is neither declared by name nor an array of a named type");
}

Task<Result<Oid>> PgConnection::fetch_type_id_by_name(std::string_view name) {
  std::string key(name);  // the caller's text may not outlive the first suspension
  if (auto it = inner_->type_oid_by_name.find(UStr::from_static(key)); it != inner_->type_oid_by_name.end())
    co_return it->second;
  VORN_CO_TRY(std::optional<std::tuple<Oid>> row,
              co_await query_as<Postgres, std::tuple<Oid>>(catalog::kTypeIdByNameQuery)
                  .bind(std::string_view(key))
                  .fetch_optional(*this));
  if (!row) co_return unexpected(Error(Error::TypeNotFound{key}));
  const Oid oid = std::get<0>(*row);
  inner_->type_oid_by_name.insert_or_assign(UStr(std::move(key)), oid);
  co_return oid;
}

Task<Result<Oid>> PgConnection::fetch_array_type_id(const PgArrayOf& array) {
  const UStr elem_name = array.elem_name;
  const std::string array_name = array.name;
  if (auto it = inner_->type_oid_by_name.find(elem_name); it != inner_->type_oid_by_name.end()) {
    if (auto found = inner_->array_oid_by_elem_oid.find(it->second); found != inner_->array_oid_by_elem_oid.end())
      co_return found->second;
  }
  using Row = std::tuple<Oid, Oid>;
  VORN_CO_TRY(std::optional<Row> row,
              co_await query_as<Postgres, Row>(catalog::kArrayTypeIdQuery)
                  .bind(elem_name.view())
                  .fetch_optional(*this));
  if (!row) co_return unexpected(Error(Error::TypeNotFound{array_name}));
  const auto [elem_oid, array_oid] = *row;
  inner_->type_oid_by_name.insert_or_assign(elem_name, elem_oid);
  inner_->array_oid_by_elem_oid.insert_or_assign(elem_oid, array_oid);
  co_return array_oid;
}

bool PgConnection::is_explain_available() const {
  const auto& params = inner_->stream.server_params();
  return !params.contains("crdb_version") && !params.contains("mz_version") && !params.contains("questdb_version");
}

Task<Result<PgConnection::PgDescribed>> PgConnection::describe_planned(std::string_view sql, std::size_t guessed) {
  const StatementId id = inner_->next_statement;
  inner_->next_statement = id.next();
  PgStream& stream = inner_->stream;
  const std::vector<Oid> no_types;
  const Parse parse{id, sql, no_types};
  VORN_CO_CHECK(stream.write_message(parse));
  const auto describe_message = postgres::Describe::statement(id);
  VORN_CO_CHECK(stream.write_message(describe_message));
  queue_sync();
  VORN_CO_TRY(std::size_t owed, write_explain(id, guessed));
  VORN_CO_CHECK(co_await stream.flush());
  Result<RawDescription> raw = co_await read_description(true);
  if (!raw) {
    // The Parse error is the answer; the plan query behind it failed too and is dropped.
    if (!stream.is_broken()) (void)co_await discard_owed_replies();
    co_return unexpected(std::move(raw).error());
  }
  PlanStep plan{owed, std::nullopt};
  if (raw->parameters.types.size() != guessed) {
    // The plan query asked for the wrong number of parameters and fails: ask again later.
    VORN_CO_CHECK(co_await discard_owed_replies());
    plan.owed = 0;
  } else if (!types_known(*raw)) {
    // Type lookups are queries of their own: the plan's replies come first.
    plan.read = co_await read_explain_replies(owed);
    if (!*plan.read && stream.is_broken()) co_return unexpected(std::move(*plan.read).error());
    plan.owed = 0;
  }
  Result<std::shared_ptr<PgStatementMetadata>> metadata = co_await build_metadata(std::move(*raw));
  if (!metadata) {
    if (plan.owed > 0 && !stream.is_broken()) (void)co_await discard_owed_replies();
    co_return unexpected(std::move(metadata).error());
  }
  const PgPrepared prepared(id, std::move(*metadata));
  if (inner_->statement_cache.is_enabled()) {
    if (std::optional<PgPrepared> evicted = inner_->statement_cache.insert(sql, prepared)) {
      if (plan.owed > 0) {
        plan.read = co_await read_explain_replies(plan.owed);
        if (!*plan.read && stream.is_broken()) co_return unexpected(std::move(*plan.read).error());
        plan.owed = 0;
      }
      VORN_CO_CHECK(co_await close_evicted(evicted->first));
    }
  }
  VORN_CO_TRY(std::vector<std::optional<bool>> nullable, co_await nullables_with_plan(id, *prepared.second, std::move(plan)));
  co_return PgDescribed(prepared, std::move(nullable));
}

Task<Result<std::vector<std::optional<bool>>>> PgConnection::get_nullable_for_columns(
    StatementId statement, const PgStatementMetadata& metadata) {
  return nullables_with_plan(statement, metadata, PlanStep{});
}

Task<Result<std::vector<std::optional<bool>>>> PgConnection::nullables_with_plan(StatementId statement,
                                                                                const PgStatementMetadata& metadata,
                                                                                PlanStep plan_step) {
  using Flags = std::vector<std::optional<bool>>;
  const std::vector<PgColumn>& columns = metadata.columns;
  const std::size_t parameter_count = metadata.parameters.size();
  if (columns.empty() || columns.size() * 3 > 65535) {
    if (!columns.empty()) {
      trace::emit_event(g_too_many_columns, [&] {
        return std::array<trace::FieldValue, 3>{trace::MessageValue{"number of columns in query is too large to pull nullability for"},
                                                trace::DebugValue{statement.debug()},
                                                static_cast<std::uint64_t>(columns.size())};
      });
    }
    // A plan query sent ahead is not needed: its replies, errors included, are dropped.
    if (plan_step.owed > 0) VORN_CO_CHECK(co_await discard_owed_replies());
    co_return Flags{};
  }
  QueryBuilder<Postgres> builder("SELECT NOT attnotnull FROM ( ");
  {
    auto separated = builder.separated("UNION ALL ");
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const PgColumn& column = columns[k];
      separated.push("( SELECT ");
      separated.push_bind_unseparated(static_cast<std::int32_t>(k));
      separated.push_unseparated(k == 0 ? "::int4 AS idx, " : "::int4, ");
      separated.push_bind_unseparated(column.table_oid());
      separated.push_unseparated(k == 0 ? "::int4 AS table_id, " : "::int4, ");
      separated.push_bind_unseparated(column.attribute_number());
      separated.push_unseparated(k == 0 ? "::int2 AS col_idx ) " : "::int2 ) ");
    }
  }
  builder.push(
      ") AS col LEFT JOIN pg_catalog.pg_attribute ON table_id IS NOT NULL AND attrelid = table_id AND attnum = col_idx "
      "ORDER BY idx");
  // The catalog query runs as a scalar query object would run it. The EXPLAIN goes out ahead of
  // its Bind in the same write, so the whole inference costs one round trip once the catalog
  // query is prepared, and the plan is read while the server runs the catalog query. A plan
  // query sent earlier is read first, unless the catalog query is prepared: then its Bind goes
  // out at once and its network wait overlaps the server's planning.
  vorn::Query<Postgres> catalog_query = builder.build();
  auto arguments = catalog_query.take_arguments();
  if (!arguments) bug("the nullability query's arguments failed to encode");
  const bool explain = is_explain_available();
  std::size_t explain_queries = plan_step.owed;
  Result<Flags> plan = Flags{};
  if (plan_step.read) plan = std::move(*plan_step.read);
  const bool behind = explain_queries > 0 && inner_->statement_cache.contains_key(builder.sql());
  if (explain_queries > 0 && !behind) {
    plan = co_await read_explain_replies(explain_queries);
    if (!plan && inner_->stream.is_broken()) co_return unexpected(std::move(plan).error());
    explain_queries = 0;
  }
  const bool write_plan = explain && plan_step.owed == 0 && !plan_step.read;
  const std::function<Result<void>()> write_plan_query = [&]() -> Result<void> {
    explain_queries = VORN_TRY(write_explain(statement, parameter_count));
    return {};
  };
  Result<TryAsyncStream<PgStep>> stream = co_await start_run(builder.sql(), std::move(*arguments), true, nullptr,
                                                             write_plan ? &write_plan_query : nullptr, !behind);
  if (stream || explain_queries > 0) {
    Result<void> written = co_await inner_->stream.flush();
    if (!written) co_return unexpected(std::move(written).error());
  }
  if (explain_queries > 0) {
    plan = co_await read_explain_replies(explain_queries);
    if (!plan && inner_->stream.is_broken()) co_return unexpected(std::move(plan).error());
  }
  Result<Flags> catalog = Flags{};
  if (stream) {
    catalog = co_await collect_nullables(std::move(*stream));
  } else {
    catalog = unexpected(std::move(stream).error());
  }
  if (!catalog)
    co_return unexpected(Error::protocol(fmt::format("error from nullables query: {}; query: {} (vorn_postgres::connection::describe:492)",
                                                     catalog.error().display(), debug_str(builder.sql()))));
  Flags nullables = std::move(catalog).value();
  if (!plan) {
    // The statement prepared and described: a plan the server would not give for all-NULL
    // arguments (a NOT NULL domain, a constant the planner folds into an error) leaves the
    // catalog's answer, as a server without plans does. Its replies are read to the end.
    trace::emit_event(g_plan_failed, [&] {
      return std::array<trace::FieldValue, 3>{trace::MessageValue{"no query plan for nullability; the catalog's answer stands"},
                                              trace::DebugValue{statement.debug()}, plan.error().display()};
    });
  } else if (explain) {
    merge_nullables(nullables, *plan);
  }
  co_return nullables;
}

Task<Result<std::vector<std::optional<bool>>>> PgConnection::nullables_from_explain(StatementId statement,
                                                                                    std::size_t parameter_count) {
  VORN_CO_CHECK(co_await wait_until_ready());
  VORN_CO_TRY(std::size_t queries, write_explain(statement, parameter_count));
  VORN_CO_CHECK(co_await inner_->stream.flush());
  co_return co_await read_explain_replies(queries);
}

Result<std::size_t> PgConnection::write_explain(StatementId statement, std::size_t parameter_count) {
  std::optional<DisplayId> name = statement.display();
  if (!name)
    return unexpected(Error::protocol(
        fmt::format("cannot EXPLAIN unnamed statement: {} (vorn_postgres::connection::describe:524)", statement.debug())));
  // A custom plan for all-NULL arguments may fold joins away ("One-Time Filter: false"), so
  // the plan is the generic one. Outside a transaction block the statements of one Query run
  // as one implicit transaction: SET LOCAL ends with it, also when the EXPLAIN fails, and the
  // session's own setting is untouched. Inside a block they run in a savepoint that a Query of
  // its own rolls back and releases: the setting returns to the session's, and a failed EXPLAIN
  // leaves the block as it was.
  const bool in_block = inner_->txn_status != TransactionStatus::Idle;
  std::string text = in_block ? "SAVEPOINT vorn_explain; SET LOCAL plan_cache_mode = force_generic_plan; "
                              : "SET LOCAL plan_cache_mode = force_generic_plan; ";
  text += "EXPLAIN (VERBOSE, FORMAT JSON) EXECUTE ";
  text += name->to_string();
  if (parameter_count > 0) {
    text += '(';
    for (std::size_t i = 0; i < parameter_count; ++i) text += i == 0 ? "NULL" : ", NULL";
    text += ')';
  }
  const postgres::Query explain_query{text};
  VORN_TRY(inner_->stream.write_message(explain_query));
  ++inner_->pending_ready_count;
  if (!in_block) return std::size_t{1};
  const postgres::Query restore_query{"ROLLBACK TO SAVEPOINT vorn_explain; RELEASE SAVEPOINT vorn_explain"};
  VORN_TRY(inner_->stream.write_message(restore_query));
  ++inner_->pending_ready_count;
  return std::size_t{2};
}

Task<Result<std::vector<std::optional<bool>>>> PgConnection::read_explain_replies(std::size_t queries) {
  PgStream& stream = inner_->stream;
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
      step = handle_ready_for_query(std::move(*message));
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
