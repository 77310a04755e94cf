/*
 * Tests the statement summary, the level mapping and the records a QueryLogger produces on
 * destruction. run() plays one execution against a fake clock, so elapsed times are exact and no
 * test sleeps. The output is read back from a CaptureLogger on the plain side or a
 * CaptureCollector on the structured side, depending on which of them the test installs. Both
 * belong to shared logging state, which the fixture's IsolatedFacades member covers for each test.
 */
#include "vorn/core/logger.h"

#include <gtest/gtest.h>

#include "testing/log_capture.h"

namespace vorn {
namespace {

using std::chrono::nanoseconds;
using Instant = std::chrono::steady_clock::time_point;

Instant g_now;
// Passed to QueryLogger as its clock, which is read once on construction and once on destruction.
Instant fake_now() { return g_now; }

class QueryLoggerTest : public ::testing::Test {
 protected:
  log::IsolatedFacades isolated_;

  // Runs one execution that takes `elapsed` and sees the given row counts.
  static void run(std::string_view sql, nanoseconds elapsed, LogSettings settings = {},
                  std::uint64_t returned = 0, std::initializer_list<std::uint64_t> affected = {}) {
    g_now = Instant{} + std::chrono::hours(1);
    QueryLogger logger(sql, settings, &fake_now);
    for (std::uint64_t i = 0; i < returned; ++i) logger.increment_rows_returned();
    for (std::uint64_t n : affected) logger.increase_rows_affected(n);
    // Must stay the last statement: the logger is destroyed at the closing brace and reads the
    // clock then, so it sees exactly this step as the elapsed time.
    g_now += elapsed;
  }

  static std::shared_ptr<log::CaptureLogger> plain(log::LevelFilter filter, std::string target = "vorn::query") {
    auto logger = std::make_shared<log::CaptureLogger>(filter, std::move(target));
    log::set_logger(logger);
    // With the maximum at Trace, the capture logger's own filter and target decide what is
    // recorded.
    log::set_max_level(log::LevelFilter::Trace);
    return logger;
  }
};

TEST(ParseQuerySummary, FirstFourWordsAtUnicodeWhiteSpace) {
  struct Case {
    std::string_view sql, summary;
  };
  // Besides the four-word cut, the cases cover runs of white space, blanks at both ends, a
  // no-break, an em and an ideographic space as separators, input without any word, and letters of
  // several bytes that must come through whole.
  const Case cases[] = {
      {"SELECT 1", "SELECT 1"},
      {"SELECT a FROM t WHERE x = 1", "SELECT a FROM t"},
      {"SELECT\nid", "SELECT id"},
      {"  SELECT   id \t", "SELECT id"},
      {"SELECT\u00a0id\u2003FROM\u3000t", "SELECT id FROM t"},
      {"", ""},
      {" \n\t ", ""},
      {"caf\u00e9 \u00fcber", "caf\u00e9 \u00fcber"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_query_summary(c.sql), c.summary) << c.sql;
}

TEST(PrivateLevelFilterToLevels, PairsEveryLevelAndNothingForOff) {
  EXPECT_EQ(private_level_filter_to_levels(log::LevelFilter::Off), std::nullopt);
  EXPECT_EQ(private_level_filter_to_levels(log::LevelFilter::Warn), std::pair(log::Level::Warn, log::Level::Warn));
  EXPECT_EQ(private_level_filter_to_levels(log::LevelFilter::Trace), std::pair(log::Level::Trace, log::Level::Trace));
}

// Runs that pass {} as settings rely on these values: Debug for ordinary statements and Warn from
// one second on.
TEST(LogSettings, Defaults) {
  LogSettings s;
  EXPECT_EQ(s.statement_level, log::LevelFilter::Debug);
  EXPECT_EQ(s.slow_statement_level, log::LevelFilter::Warn);
  EXPECT_EQ(s.slow_statement_threshold, Duration::from_secs(1));
}

TEST_F(QueryLoggerTest, PlainRecordOfAnOrdinaryExecution) {
  auto logger = plain(log::LevelFilter::Debug);
  // The row counts come from three single increments for returned and from 0 + 2 for affected.
  // 1500 microseconds print as 1.5ms and as 0.0015 seconds.
  run("SELECT * FROM t WHERE id = 1", std::chrono::microseconds(1500), {}, 3, {0, 2});
  auto records = logger->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Debug);
  EXPECT_EQ(records[0].target, "vorn::query");
  EXPECT_EQ(records[0].module_path, "vorn_core::logger");
  // The statement has more than four words, so the summary ends in an ellipsis and the full text
  // follows. Its line breaks show up escaped because string fields are printed in quotes.
  EXPECT_EQ(records[0].text,
            "summary=\"SELECT * FROM t \u2026\" db.statement=\"\\n\\nSELECT * FROM t WHERE id = 1\\n\" "
            "rows_affected=2 rows_returned=3 elapsed=1.5ms elapsed_secs=0.0015");
}

TEST_F(QueryLoggerTest, PlainRecordOfASlowExecutionAtTheThreshold) {
  auto logger = plain(log::LevelFilter::Debug);
  // The elapsed time equals the default threshold, the smallest value that counts as slow.
  run("SELECT 1", std::chrono::seconds(1));
  auto records = logger->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Warn);
  // The message is printed first and without its field name. "SELECT 1" equals its own summary, so
  // db.statement is empty.
  EXPECT_EQ(records[0].text,
            "slow statement: execution time exceeded alert threshold summary=\"SELECT 1\" db.statement=\"\" "
            "rows_affected=0 rows_returned=0 elapsed=1s elapsed_secs=1.0 slow_threshold=1s");
}

TEST_F(QueryLoggerTest, ThresholdAndLevelChoice) {
  struct Case {
    nanoseconds elapsed;
    LogSettings settings;
    std::optional<log::Level> level;  // none: no record
  };
  LogSettings quiet;
  quiet.statement_level = log::LevelFilter::Off;
  LogSettings no_slow;
  no_slow.slow_statement_level = log::LevelFilter::Off;
  LogSettings zero;
  // With a zero threshold even an execution of 0 ns is slow.
  zero.slow_statement_threshold = Duration{};
  zero.slow_statement_level = log::LevelFilter::Error;
  // The first three cases sit one nanosecond below, on and above the default threshold. The others
  // show that each shape obeys its own level: quiet silences just the fast run, and no_slow drops
  // the slow one rather than reporting it at Debug.
  const Case cases[] = {
      {nanoseconds(999999999), {}, log::Level::Debug},
      {nanoseconds(1000000000), {}, log::Level::Warn},
      {nanoseconds(1000000001), {}, log::Level::Warn},
      {nanoseconds(5), quiet, std::nullopt},
      {nanoseconds(2000000000), quiet, log::Level::Warn},
      {nanoseconds(2000000000), no_slow, std::nullopt},
      {nanoseconds(0), zero, log::Level::Error},
  };
  for (const Case& c : cases) {
    // A fresh logger for each case, so the count below covers that one run.
    auto logger = plain(log::LevelFilter::Trace);
    run("SELECT 1", c.elapsed, c.settings);
    auto records = logger->records();
    SCOPED_TRACE(c.elapsed.count());
    if (!c.level) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, *c.level);
    // Slow wording is expected from one second on, or at any duration when the case sets a zero
    // threshold.
    EXPECT_EQ(records[0].text.starts_with("slow statement: execution time exceeded alert threshold summary="),
              c.elapsed >= nanoseconds(1000000000) || c.settings.slow_statement_threshold == Duration{});
  }
}

TEST_F(QueryLoggerTest, SummaryAndStatementFields) {
  auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace, "vorn::query");
  trace::set_global_default(collector);
  struct Case {
    std::string_view sql, summary, statement;
  };
  const Case cases[] = {
      {"SELECT id FROM t", "SELECT id FROM t", ""},
      {"SELECT id FROM t LIMIT 1", "SELECT id FROM t \u2026", "\n\nSELECT id FROM t LIMIT 1\n"},
      {"SELECT\nid", "SELECT id \u2026", "\n\nSELECT\nid\n"},
      {"SELECT  id", "SELECT id \u2026", "\n\nSELECT  id\n"},
      {"SELECT id ", "SELECT id \u2026", "\n\nSELECT id \n"},
      {"", "", ""},
      {"  ", " \u2026", "\n\n  \n"},
  };
  // At 10 ns each run has the ordinary shape, so field 0 is the summary and field 1 the statement,
  // and the events keep the order of the cases.
  for (const Case& c : cases) run(c.sql, nanoseconds(10));
  auto events = collector->events();
  ASSERT_EQ(events.size(), std::size(cases));
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(std::get<std::string>(events[i].fields[0].second), cases[i].summary);
    EXPECT_EQ(std::get<std::string>(events[i].fields[1].second), cases[i].statement);
  }
}

TEST_F(QueryLoggerTest, StructuredRecordShapes) {
  auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace, "vorn::query");
  trace::set_global_default(collector);
  auto logger = plain(log::LevelFilter::Trace);
  // The first run is ordinary and the second, at two seconds, slow, so the two events show both
  // field lists.
  run("SELECT 1", std::chrono::microseconds(50), {}, 3, {0, 2});
  run("SELECT 2", std::chrono::seconds(2));
  auto events = collector->events();
  ASSERT_EQ(events.size(), 2u);

  const auto& ordinary = events[0];
  EXPECT_EQ(ordinary.level, log::Level::Debug);
  EXPECT_EQ(ordinary.target, "vorn::query");
  EXPECT_EQ(ordinary.module_path, "vorn_core::logger");
  std::vector<std::string> names;
  for (const auto& [name, value] : ordinary.fields) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"summary", "db.statement", "rows_affected", "rows_returned", "elapsed",
                                              "elapsed_secs"}));
  // The indexes follow the ordinary field list; in the slow shape the leading message moves each
  // of these up by one.
  EXPECT_EQ(std::get<std::uint64_t>(ordinary.fields[2].second), 2u);
  EXPECT_EQ(std::get<std::uint64_t>(ordinary.fields[3].second), 3u);
  EXPECT_EQ(std::get<trace::DebugValue>(ordinary.fields[4].second).text, "50\u00b5s");
  // 50 microseconds are 0.00005 seconds, which the debug form writes as 5e-5.
  EXPECT_EQ(trace::debug_field_value(ordinary.fields[5].second), "5e-5");

  const auto& slow = events[1];
  EXPECT_EQ(slow.level, log::Level::Warn);
  names.clear();
  for (const auto& [name, value] : slow.fields) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"message", "summary", "db.statement", "rows_affected", "rows_returned",
                                              "elapsed", "elapsed_secs", "slow_threshold"}));
  EXPECT_EQ(std::get<trace::MessageValue>(slow.fields[0].second).text,
            "slow statement: execution time exceeded alert threshold");
  EXPECT_EQ(std::get<trace::DebugValue>(slow.fields[7].second).text, "1s");

  EXPECT_TRUE(logger->records().empty()) << "nothing is forwarded once a collector was installed";
}

// Counts the questions put to the collector. finish() joins its two checks so that a willing plain
// logger skips the probe, and this test pins that order.
TEST_F(QueryLoggerTest, PlainFacadeIsAskedBeforeTheStructuredProbe) {
  auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace, "vorn::query");
  trace::set_global_default(collector);
  auto logger = plain(log::LevelFilter::Trace);
  run("SELECT 1", nanoseconds(10));
  // Only the event's callsite registration asks the collector: the probe was skipped.
  EXPECT_EQ(collector->enabled_calls(), 1);

  // Without a logger the plain check fails and finish() has to turn to the probe.
  log::set_logger(nullptr);
  run("SELECT 1", std::chrono::seconds(2));
  // The Warn probe registers and is asked, then the slow event's callsite registers.
  EXPECT_EQ(collector->enabled_calls(), 4);
  EXPECT_EQ(collector->events().size(), 2u);
}

// The logger accepts the target, so finish() gets past its first check and builds the record. The
// collector listens to another target and gets no event, and because a collector has been
// installed nothing is forwarded to the logger either.
TEST_F(QueryLoggerTest, UninterestedCollectorSilencesThePlainFacadeToo) {
  trace::set_global_default(std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace, "elsewhere"));
  auto logger = plain(log::LevelFilter::Trace);
  run("SELECT 1", nanoseconds(10));
  run("SELECT 1", std::chrono::seconds(3));
  EXPECT_TRUE(logger->records().empty());
}

TEST_F(QueryLoggerTest, NothingWhenTheTargetIsDisabled) {
  // The logger takes only vorn::other and no collector exists yet, so both checks in finish() fail
  // for the fast run and for the slow one.
  auto logger = plain(log::LevelFilter::Trace, "vorn::other");
  run("SELECT 1", nanoseconds(10));
  run("SELECT 1", std::chrono::seconds(3));
  EXPECT_TRUE(logger->records().empty());

  // From here the collector alone decides, through the probe.
  log::set_logger(nullptr);
  auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Info, "vorn::query");
  trace::set_global_default(collector);
  run("SELECT 1", nanoseconds(10));  // Debug is above the collector's Info
  EXPECT_TRUE(collector->events().empty());
  run("SELECT 1", std::chrono::seconds(3));  // Warn is within it
  EXPECT_EQ(collector->events().size(), 1u);
}

TEST_F(QueryLoggerTest, NoFacadeByDefault) {
  EXPECT_FALSE(log::enabled(log::Level::Error, "vorn::query"));
  EXPECT_EQ(trace::max_level(), log::LevelFilter::Off);
  // Even a slow statement, reported at Warn by default, passes quietly when nothing is installed.
  run("SELECT 1", std::chrono::seconds(3));
  EXPECT_FALSE(trace::collector_ever_installed());
}

}  // namespace
}  // namespace vorn
