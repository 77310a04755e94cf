/*
 * Tests the plain log facade together with the trace layer: when arguments are evaluated, when
 * events reach the plain logger, how a callsite follows a change of collector, and how an entered
 * span becomes the parent of events. The logger and the maximum level are process-wide, so the
 * fixture holds an IsolatedFacades for the length of each test.
 */
#include "vorn/core/log.h"

#include <gtest/gtest.h>

#include "testing/log_capture.h"
#include "vorn/core/trace.h"

namespace vorn {
namespace {

class FacadeTest : public ::testing::Test {
 protected:
  log::IsolatedFacades isolated_;
};

int g_built = 0;
// Counts its own calls, which shows whether a log macro evaluated its arguments.
int build() { return ++g_built; }

// The calls share one expansion of the macro and so one callsite;
// CachedInterestFollowsTheCollectors depends on that.
void warn_event(int n) { VORN_EVENT(log::Level::Warn, "vorn_test::facade", "vorn_test::facade", "warned {}", n); }

TEST_F(FacadeTest, PlainRecordIsBuiltOnlyWhenLevelAndTargetAreEnabled) {
  g_built = 0;
  VORN_LOG(log::Level::Warn, "vorn_test", "vorn_test", "{}", build());
  EXPECT_EQ(g_built, 0) << "nothing is enabled without a logger";

  auto logger = std::make_shared<log::CaptureLogger>(log::LevelFilter::Warn, "vorn_test");
  log::ScopedLogger scope(logger, log::LevelFilter::Trace);
  // The maximum level is Trace here, so the logger itself turns down these two: Debug is beyond
  // its Warn filter and vorn_other is not its target.
  VORN_LOG(log::Level::Debug, "vorn_test", "vorn_test", "{}", build());
  VORN_LOG(log::Level::Warn, "vorn_other", "vorn_other", "{}", build());
  EXPECT_EQ(g_built, 0);
  VORN_LOG(log::Level::Warn, "vorn_test", "vorn_test", "n={}", build());
  ASSERT_EQ(logger->records().size(), 1u);
  EXPECT_EQ(logger->records()[0].text, "n=1");

  // The logger would still take a Warn record, so it is the lowered maximum that stops the next
  // one.
  log::set_max_level(log::LevelFilter::Error);
  VORN_LOG(log::Level::Warn, "vorn_test", "vorn_test", "{}", build());
  EXPECT_EQ(g_built, 1) << "the process-wide maximum level is checked too";
}

TEST_F(FacadeTest, EventsForwardToThePlainFacadeUntilACollectorIsInstalled) {
  auto logger = std::make_shared<log::CaptureLogger>(log::LevelFilter::Trace);
  log::ScopedLogger scope(logger, log::LevelFilter::Trace);
  warn_event(1);
  ASSERT_EQ(logger->records().size(), 1u);
  EXPECT_EQ(logger->records()[0].text, "warned 1");
  EXPECT_EQ(logger->records()[0].level, log::Level::Warn);

  auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace);
  {
    trace::DefaultGuard guard(collector);
    warn_event(2);
  }
  ASSERT_EQ(collector->events().size(), 1u);
  EXPECT_EQ(std::get<trace::MessageValue>(collector->events()[0].fields[0].second).text, "warned 2");
  // The guard is gone by now, but forwarding does not come back with its end.
  warn_event(3);
  EXPECT_EQ(logger->records().size(), 1u) << "a collector was installed once, so nothing is forwarded any more";
  EXPECT_TRUE(trace::collector_ever_installed());
}

TEST_F(FacadeTest, CachedInterestFollowsTheCollectors) {
  auto quiet = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Error);
  trace::set_global_default(quiet);
  warn_event(1);
  EXPECT_TRUE(quiet->events().empty());
  auto loud = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace);
  trace::set_global_default(loud);
  // The same callsite was just refused by the Error collector, so an answer kept from then would
  // lose this event.
  warn_event(2);
  EXPECT_EQ(loud->events().size(), 1u);
}

TEST_F(FacadeTest, SpansBecomeCurrentWhileEnteredAndParentEvents) {
  auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace);
  trace::DefaultGuard guard(collector);
  static constexpr trace::Metadata meta{"stream",  "vorn_test", log::Level::Info, "vorn_test", "vorn_test", 1, {},
                                        trace::CallsiteKind::Span};
  static trace::Callsite callsite(meta);
  trace::Span span = trace::Span::create(callsite, {});
  ASSERT_FALSE(span.is_disabled());
  // Creating a span does not enter it.
  EXPECT_TRUE(trace::Span::current().is_disabled());
  {
    auto entered = span.enter();
    EXPECT_EQ(trace::Span::current().id(), span.id());
    warn_event(1);
  }
  EXPECT_TRUE(trace::Span::current().is_disabled());
  // The entered guard ended with the block above, so this event has no parent.
  warn_event(2);
  auto events = collector->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].parent, span.id());
  EXPECT_EQ(events[1].parent, std::nullopt);
}

}  // namespace
}  // namespace vorn
