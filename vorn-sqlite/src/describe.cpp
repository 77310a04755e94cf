#include "vorn/sqlite/describe.h"

#include <fmt/format.h>

#include "vorn/core/log.h"
#include "vorn/core/trace.h"
#include "vorn/sqlite/execute.h"
#include "vorn/sqlite/explain.h"

namespace vorn::sqlite {

namespace {

constexpr std::string_view kDescribeTarget = "vorn_sqlite::connection::describe";
constexpr std::string_view kExplainFailedFields[] = {"message", "error"};
constexpr trace::Metadata kExplainFailedMeta{"event",
                                             kDescribeTarget,
                                             log::Level::Debug,
                                             kDescribeTarget,
                                             "vorn-sqlite/src/describe.cpp",
                                             __LINE__,
                                             kExplainFailedFields,
                                             trace::CallsiteKind::Event};
trace::Callsite explain_failed_callsite(kExplainFailedMeta);

// A structured Debug event with the analysis error's text in `error`, built only when wanted.
void log_explain_failure(const Error& error) {
  bool to_collector = trace::callsite_enabled(explain_failed_callsite);
  bool to_log = !trace::collector_ever_installed() && log::enabled(log::Level::Debug, kDescribeTarget);
  if (!to_collector && !to_log) return;
  const trace::FieldValue values[] = {trace::MessageValue{"describe: explain introspection failed"}, error.display()};
  if (to_collector) trace::dispatch_event(explain_failed_callsite, values);
  if (to_log) trace::forward_to_log(kExplainFailedMeta, values);
}

}  // namespace

Result<Describe<Sqlite>> describe_blocking(std::string_view query, std::string_view database_url) {
  SqliteConnectOptions options = VORN_TRY(SqliteConnectOptions::from_str(database_url));
  EstablishParams params = VORN_TRY(EstablishParams::from_options(options));
  ConnectionState conn = VORN_TRY(params.establish());
  {
    std::string pragmas = options.pragma_string();
    auto iter = VORN_TRY(execute::iter(conn, pragmas, std::nullopt, false));
    VORN_TRY(iter->finish());
  }
  return connection::describe::describe(conn, query);
}

namespace connection::describe {

Result<Describe<Sqlite>> describe(ConnectionState& conn, std::string_view query) {
  VirtualStatement statement = VORN_TRY(VirtualStatement::create(query, false));
  Describe<Sqlite> out;
  std::size_t parameters = 0;
  while (true) {
    auto prepared = VORN_TRY(statement.prepare_next(conn.as_ptr()));
    if (!prepared) break;
    StatementHandle& handle = *prepared->handle;
    parameters += handle.bind_parameter_count();
    bool stepped = false;
    std::size_t n = handle.column_count();
    if (n == 0) continue;
    out.columns.reserve(out.columns.size() + n);
    out.nullable.reserve(out.nullable.size() + n);
    ExplainResult fallback;
    if (auto analysed = explain::explain(conn, handle.sql())) {
      fallback = std::move(analysed).value();
    } else {
      log_explain_failure(analysed.error());
    }
    for (std::size_t i = 0; i < n; ++i) {
      std::string name = VORN_TRY(handle.column_name(i));
      std::optional<DataType> type = handle.column_decltype(i);
      if (!type) {
        if (!stepped && handle.read_only()) {
          stepped = true;
          (void)handle.step();
        }
        type = VORN_TRY(handle.column_type_info(i));
        if (*type == DataType::Null && i < fallback.types.size()) type = fallback.types[i].data_type();
      }
      std::optional<bool> metadata = VORN_TRY(handle.column_nullable(i));
      std::optional<bool> analysed = i < fallback.nullable.size() ? fallback.nullable[i] : std::nullopt;
      out.nullable.push_back(analysed ? analysed : metadata);
      out.columns.emplace_back(UStr(std::move(name)), i, SqliteTypeInfo(*type));
    }
  }
  out.parameters = Describe<Sqlite>::Parameters::right(parameters);
  return out;
}

}  // namespace connection::describe

}  // namespace vorn::sqlite
