/*
 * Times one statement and reports it as a single record when the QueryLogger is destroyed. The
 * constructor reads the clock, row counts build up during its life, and the destructor calls
 * finish(). That compares the elapsed time with the threshold to choose the ordinary or the slow
 * shape, asks whether anybody listens, and only then builds the summary and the values. Each shape
 * has one static callsite per level, picked by slot(), and the values must follow the order of
 * that shape's field names.
 */
#include "vorn/core/logger.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "vorn/core/trace.h"

namespace vorn {
namespace {

using log::Level;
using trace::CallsiteKind;
using trace::Metadata;

constexpr std::string_view kTarget = "vorn::query";
constexpr std::string_view kModule = "vorn_core::logger";
constexpr std::string_view kFile = "vorn-core/src/logger.cpp";
constexpr std::string_view kSlowMessage = "slow statement: execution time exceeded alert threshold";

// finish() pushes its values in this order without naming them, so a change here needs the same
// change there.
constexpr std::string_view kOrdinaryFields[] = {"summary",       "db.statement", "rows_affected",
                                                "rows_returned", "elapsed",      "elapsed_secs"};
// The ordinary names with message in front and slow_threshold at the end, which finish() adds
// under its two slow checks.
constexpr std::string_view kSlowFields[] = {"message",       "summary", "db.statement", "rows_affected",
                                            "rows_returned", "elapsed", "elapsed_secs", "slow_threshold"};

constexpr Metadata meta(Level level, std::span<const std::string_view> fields, CallsiteKind kind, std::uint32_t line) {
  return Metadata{"query", kTarget, level, kModule, kFile, line, fields, kind};
}

// One callsite per shape and level, Error..Trace.
#define VORN_QUERY_CALLSITES(fields, kind)                                                         \
  {                                                                                                \
    meta(Level::Error, fields, kind, __LINE__), meta(Level::Warn, fields, kind, __LINE__),         \
        meta(Level::Info, fields, kind, __LINE__), meta(Level::Debug, fields, kind, __LINE__),     \
        meta(Level::Trace, fields, kind, __LINE__)                                                 \
  }
constexpr Metadata kOrdinaryMeta[] = VORN_QUERY_CALLSITES(kOrdinaryFields, CallsiteKind::Event);
constexpr Metadata kSlowMeta[] = VORN_QUERY_CALLSITES(kSlowFields, CallsiteKind::Event);
// The probes carry no fields: they serve to ask about a level and target before any value is
// built.
constexpr Metadata kProbeMeta[] = VORN_QUERY_CALLSITES(std::span<const std::string_view>(), CallsiteKind::Hint);
#undef VORN_QUERY_CALLSITES

// A callsite's metadata fixes its level, while the settings choose the level at run time, hence
// one entry per level.
trace::Callsite g_ordinary[] = {trace::Callsite(kOrdinaryMeta[0]), trace::Callsite(kOrdinaryMeta[1]),
                                trace::Callsite(kOrdinaryMeta[2]), trace::Callsite(kOrdinaryMeta[3]),
                                trace::Callsite(kOrdinaryMeta[4])};
trace::Callsite g_slow[] = {trace::Callsite(kSlowMeta[0]), trace::Callsite(kSlowMeta[1]),
                            trace::Callsite(kSlowMeta[2]), trace::Callsite(kSlowMeta[3]),
                            trace::Callsite(kSlowMeta[4])};
trace::Callsite g_probe[] = {trace::Callsite(kProbeMeta[0]), trace::Callsite(kProbeMeta[1]),
                             trace::Callsite(kProbeMeta[2]), trace::Callsite(kProbeMeta[3]),
                             trace::Callsite(kProbeMeta[4])};

// Error maps to 0 and Trace to 4, so the callsite arrays must keep the order Error, Warn, Info,
// Debug, Trace.
std::size_t slot(Level level) { return static_cast<std::size_t>(level) - 1; }

}  // namespace

// Takes the first four words and joins them with single spaces: "SELECT a FROM t WHERE x = 1"
// gives "SELECT a FROM t". Blank input gives an empty string.
std::string parse_query_summary(std::string_view sql) {
  std::string out;
  int words = 0;
  bool in_word = false;
  std::int32_t i = 0;
  const auto len = static_cast<std::int32_t>(sql.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(sql.data());
  while (i < len) {
    std::int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past one whole code point and sets c negative for ill-formed bytes, which
    // then count as part of a word and are copied unchanged.
    U8_NEXT(s, i, len, c);
    bool space = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    if (space) {
      if (in_word) {
        in_word = false;
        if (words == 4) break;
      }
      continue;
    }
    if (!in_word) {
      if (words == 4) break;
      // The separator is written when the next word starts, so white space at the end of the
      // statement leaves none behind.
      if (words > 0) out += ' ';
      ++words;
      in_word = true;
    }
    out.append(sql.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

std::optional<std::pair<log::Level, log::Level>> private_level_filter_to_levels(log::LevelFilter filter) {
  if (filter == log::LevelFilter::Off) return std::nullopt;
  // The cast relies on LevelFilter and Level using the same numbers from Error to Trace.
  auto level = static_cast<log::Level>(static_cast<int>(filter));
  return std::pair(level, level);
}

QueryLogger::QueryLogger(std::string_view sql, LogSettings settings, Clock now)
    : sql_(sql), start_(now()), settings_(settings), now_(now) {}

QueryLogger::~QueryLogger() {
  try {
    finish();
  } catch (...) {
  }
}

void QueryLogger::finish() {
  const Duration elapsed = Duration::from_chrono(now_() - start_);
  // Reaching the threshold exactly already counts as slow.
  const bool slow = elapsed >= settings_.slow_statement_threshold;
  const auto levels =
      private_level_filter_to_levels(slow ? settings_.slow_statement_level : settings_.statement_level);
  // Off drops the record entirely: a slow statement whose slow level is Off is not reported at the
  // ordinary level instead.
  if (!levels) return;
  const auto [structured_level, plain_level] = *levels;

  // The plain facade is asked first; the structured probe only when it is not interested.
  if (!log::enabled(plain_level, kTarget) && !trace::probe_enabled(g_probe[slot(structured_level)])) return;

  std::string summary = parse_query_summary(sql_);
  std::string statement;
  // The text is compared, not the word count, so "SELECT  id" with two spaces also gets the
  // ellipsis and the full statement. If both are equal the statement field stays empty, as the
  // summary already shows it all.
  if (summary != sql_) {
    summary += " \u2026";
    statement = "\n\n" + std::string(sql_) + "\n";
  }

  trace::Callsite& callsite = slow ? g_slow[slot(structured_level)] : g_ordinary[slot(structured_level)];
  std::vector<trace::FieldValue> values;
  if (slow) values.emplace_back(trace::MessageValue{std::string(kSlowMessage)});
  values.emplace_back(std::move(summary));
  values.emplace_back(std::move(statement));
  values.emplace_back(rows_affected_);
  values.emplace_back(rows_returned_);
  values.emplace_back(trace::DebugValue{elapsed.debug()});
  values.emplace_back(elapsed.as_secs_f64());
  if (slow) values.emplace_back(trace::DebugValue{settings_.slow_statement_threshold.debug()});

  // An interested plain logger is enough to get this far, so the collector's interest in this
  // callsite still has to be checked.
  if (trace::callsite_enabled(callsite)) trace::dispatch_event(callsite, values);
  trace::forward_to_log(callsite.metadata(), values);
}

}  // namespace vorn
