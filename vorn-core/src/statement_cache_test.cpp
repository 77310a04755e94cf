/*
 * Pins down the least-recently-used order of the cache and what `insert` hands back: the value it
 * replaced, the value it evicted, or nothing.
 */
#include "vorn/core/statement_cache.h"

#include <memory>

#include <gtest/gtest.h>

namespace vorn {
namespace {

using Cache = StatementCache<int>;

// Without the `get_mut`, A would be the oldest entry; the lookup moves it ahead of B, so inserting
// C evicts B and returns its value, 2.
TEST(StatementCache, GetMutRefreshesAndTheLeastRecentlyUsedIsEvicted) {
  Cache c(2);
  EXPECT_EQ(c.insert("A", 1), std::nullopt);
  EXPECT_EQ(c.insert("B", 2), std::nullopt);
  ASSERT_NE(c.get_mut("A"), nullptr);
  EXPECT_EQ(c.insert("C", 3), 2);
  EXPECT_TRUE(c.contains_key("A"));
  EXPECT_TRUE(c.contains_key("C"));
  EXPECT_FALSE(c.contains_key("B"));
}

// Asking for A leaves it the oldest, so C pushes it out and returns 1.
TEST(StatementCache, ContainsKeyDoesNotRefresh) {
  Cache c(2);
  c.insert("A", 1);
  c.insert("B", 2);
  EXPECT_TRUE(c.contains_key("A"));
  EXPECT_EQ(c.insert("C", 3), 1);
  EXPECT_FALSE(c.contains_key("A"));
}

// Replacing a key does not need a free slot, so a full cache keeps both entries. The last part
// shows the old value is returned below capacity too.
TEST(StatementCache, ReinsertReturnsTheOldValueAndEvictsNothing) {
  Cache full(2);
  full.insert("A", 1);
  full.insert("B", 2);
  EXPECT_EQ(full.insert("A", 10), 1);
  EXPECT_EQ(full.len(), 2u);
  EXPECT_EQ(*full.get_mut("A"), 10);
  // A is now the most recently used, so B goes first.
  EXPECT_EQ(full.insert("C", 3), 2);

  Cache roomy(3);
  roomy.insert("A", 1);
  EXPECT_EQ(roomy.insert("A", 2), 1);
  EXPECT_EQ(roomy.len(), 1u);
}

TEST(StatementCache, CapacityZeroKeepsNothing) {
  StatementCache<std::shared_ptr<int>> c(0);
  EXPECT_FALSE(c.is_enabled());
  auto value = std::make_shared<int>(7);
  std::weak_ptr<int> watch = value;
  // Returning the value would tell the caller that something had been evicted; here it is
  // destroyed inside `insert`.
  EXPECT_FALSE(c.insert("A", std::move(value)).has_value());
  EXPECT_EQ(c.len(), 0u);
  EXPECT_TRUE(watch.expired()) << "the value is dropped at once";
}

TEST(StatementCache, RemoveLruAndClear) {
  Cache c(3);
  EXPECT_EQ(c.remove_lru(), std::nullopt);
  c.insert("A", 1);
  c.insert("B", 2);
  EXPECT_EQ(c.remove_lru(), 1);
  EXPECT_EQ(c.len(), 1u);
  // `clear` drops the entries but leaves the capacity, so the cache stays enabled.
  c.clear();
  EXPECT_EQ(c.len(), 0u);
  EXPECT_EQ(c.capacity(), 3u);
  EXPECT_TRUE(c.is_enabled());
  EXPECT_EQ(c.get_mut("B"), nullptr);
}

}  // namespace
}  // namespace vorn
