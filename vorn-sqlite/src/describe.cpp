#include "vorn/sqlite/describe.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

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
  trace::emit_event(explain_failed_callsite, [&] {
    return std::array<trace::FieldValue, 2>{trace::MessageValue{"describe: explain introspection failed"},
                                            error.display()};
  });
}

// The probing step runs under two bounds, and a step they cut short has no row to look at:
// - a budget of kProbeCheckPeriod * kProbeMaxChecks program instructions, counted by the
//   progress handler (SQLite calls it at the bottom of each loop), so a query that runs long or
//   never ends is interrupted; the count, not the clock, decides, so that a loaded machine
//   describes as an idle one does; kProbeDeadline only ends a step whose instructions are slow;
// - a maximum length of every string, blob and row the step makes: a single function call
//   (randomblob(300000000)) runs to its end between two checks. A value read from the database is
//   never longer than the database, so the bound is the larger of its size and
//   kProbeMinLength: it cuts only what the query computes beyond both.
constexpr int kProbeCheckPeriod = 100;
constexpr int kProbeMaxChecks = 10'000;
constexpr auto kProbeDeadline = std::chrono::seconds(1);
constexpr std::int64_t kProbeMinLength = 8 << 20;

// The size of the main database in bytes; 0 when it cannot be read.
std::int64_t database_size(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  std::int64_t size = 0;
  if (sqlite3_prepare_v2(db, "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()", -1, &stmt,
                         nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    size = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return size;
}

// The bounds of one probing step, set on the connection while it lives; the connection's own
// progress handler and length limit come back after it, and a lower limit of its own stands.
class ProbeBounds {
 public:
  ProbeBounds(ConnectionState& conn, std::int64_t max_length)
      : conn_(conn), saved_handler_(conn.take_progress_handler()) {
    auto deadline = std::chrono::steady_clock::now() + kProbeDeadline;
    conn_.set_progress_handler(kProbeCheckPeriod, [deadline, checks = 0]() mutable {
      return ++checks > kProbeMaxChecks || std::chrono::steady_clock::now() >= deadline;
    });
    // SQLite keeps a new limit below its own hard bound.
    saved_length_ = sqlite3_limit(conn_.as_ptr(), SQLITE_LIMIT_LENGTH, -1);
    int bound = static_cast<int>(std::min<std::int64_t>(max_length, saved_length_));
    sqlite3_limit(conn_.as_ptr(), SQLITE_LIMIT_LENGTH, std::max(bound, 1));
  }
  ProbeBounds(const ProbeBounds&) = delete;
  ProbeBounds& operator=(const ProbeBounds&) = delete;
  ~ProbeBounds() {
    sqlite3_limit(conn_.as_ptr(), SQLITE_LIMIT_LENGTH, saved_length_);
    conn_.restore_progress_handler(std::move(saved_handler_));
  }

 private:
  ConnectionState& conn_;
  ConnectionState::ProgressHandler saved_handler_;
  int saved_length_ = 0;
};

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
  std::optional<std::int64_t> probe_length;  // read once, for the first probing step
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
    int mode = sqlite3_stmt_isexplain(handle.as_ptr());
    if (auto analysed = explain::explain(handle)) {
      fallback = std::move(analysed).value();
    } else {
      log_explain_failure(analysed.error());
    }
    if (sqlite3_stmt_isexplain(handle.as_ptr()) != mode)
      return unexpected(Error::protocol("statement left in another EXPLAIN mode by its analysis"));
    for (std::size_t i = 0; i < n; ++i) {
      std::string name = VORN_TRY(handle.column_name(i));
      std::optional<DataType> type = handle.column_decltype(i);
      if (!type) {
        if (!stepped && handle.read_only()) {
          stepped = true;
          if (!probe_length) probe_length = std::max(kProbeMinLength, database_size(conn.as_ptr()));
          ProbeBounds bounds(conn, *probe_length);
          (void)handle.step();
        }
        type = VORN_TRY(handle.column_type_info(i));
        if (*type == DataType::Null && i < fallback.types.size()) type = fallback.types[i].data_type();
      }
      std::optional<bool> metadata = VORN_TRY(handle.column_nullable(i));
      // Through an outer join a NOT NULL column may be read from a null row: its declaration does
      // not decide.
      if (metadata == false && fallback.null_rows) metadata.reset();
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
