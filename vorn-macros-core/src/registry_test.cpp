#include "registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "testing/registry_reset.h"

namespace vorn::macros {
namespace {

// Every nesting of two locks: taken outermost first, or a bug naming the levels.
TEST(LockOrder, AnInnerLockMustHaveADeeperLevel) {
  struct Case {
    LockLevel outer;
    LockLevel inner;
    std::optional<std::string> bug;
  };
  const Case cases[] = {
      {LockLevel::settings, LockLevel::offline_records, std::nullopt},
      {LockLevel::settings, LockLevel::pg_sessions, std::nullopt},
      {LockLevel::offline_records, LockLevel::settings, "BUG: lock order: a lock of level 1 taken under level 2"},
      {LockLevel::offline_records, LockLevel::pg_sessions, "BUG: lock order: a lock of level 2 taken under level 2"},
      {LockLevel::pg_sessions, LockLevel::offline_records, "BUG: lock order: a lock of level 2 taken under level 2"},
      {LockLevel::settings, LockLevel::settings, "BUG: lock order: a lock of level 1 taken under level 1"},
  };
  for (const Case& c : cases) {
    Poisonable<int> outer(c.outer);
    Poisonable<int> inner(c.inner);
    std::optional<std::string> thrown;
    try {
      auto held = outer.lock();
      auto nested = inner.lock();
      *nested = 1;
    } catch (const InternalBug& e) {
      thrown = e.what();
    }
    EXPECT_EQ(thrown, c.bug) << static_cast<int>(c.outer) << " then " << static_cast<int>(c.inner);
    // The bug unwound through the outer guard only; the thread holds nothing afterwards.
    EXPECT_EQ(outer.lock().poisoned(), c.bug.has_value());
    EXPECT_FALSE(inner.lock().poisoned());
    EXPECT_EQ(*inner.lock(), c.bug ? 0 : 1);
  }
}

// After a holder of the sessions was unwound, every describe fails with the same text without
// trying to connect, until the registry is reset.
TEST(Registry, PoisonedSessionsFailEveryDescribeUntilReset) {
  testing::ResetRegistryAtExit fresh;
  const std::string url = "postgres://vorn@127.0.0.1:1/app?sslmode=disable";
  try {
    auto sessions = registry().pg_sessions.lock();
    throw std::runtime_error("unwound");
  } catch (const std::runtime_error&) {
  }
  for (int i = 0; i < 2; ++i) {
    auto described = database::postgres_describe_blocking("SELECT 1", url);
    ASSERT_FALSE(described);
    EXPECT_EQ(described.error().display(), "encountered unexpected or invalid data: previous panic in describe call");
  }
  testing::reset_registry();
  auto described = database::postgres_describe_blocking("SELECT 1", url);
  ASSERT_FALSE(described);
  EXPECT_EQ(described.error().kind(), Error::Kind::Io) << described.error().display();
}

}  // namespace
}  // namespace vorn::macros
