/*
 * Checks when `SmallVec` leaves its inline storage and how often it moves its values afterwards,
 * and the escaping done by `debug_byte_str`.
 */
#include "vorn/core/small_vec.h"

#include <gtest/gtest.h>

#include "vorn/core/byte_str.h"

namespace vorn {
namespace {

// Three values fit inline and the fourth forces the spill. `reserve` follows the same limit: 2
// stays inline, 10 spills although the vector is still empty.
TEST(SmallVec, StaysInlineUpToCapacityThenSpills) {
  SmallVec<std::uint32_t, 3> v;
  for (std::uint32_t i = 1; i <= 3; ++i) v.push_back(i);
  EXPECT_FALSE(v.spilled());
  v.push_back(4);
  v.push_back(5);
  EXPECT_TRUE(v.spilled());
  ASSERT_EQ(v.size(), 5u);
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(v[i], i + 1);
  EXPECT_EQ(v, (SmallVec<std::uint32_t, 3>{1, 2, 3, 4, 5}));

  SmallVec<std::uint32_t, 3> reserved;
  reserved.reserve(2);
  EXPECT_FALSE(reserved.spilled());
  reserved.reserve(10);
  EXPECT_TRUE(reserved.spilled());
  EXPECT_TRUE(reserved.empty());
}

TEST(SmallVec, PushesAfterSpillingMoveTheValuesLogarithmically) {
  SmallVec<std::uint32_t, 4> v;
  const std::uint32_t* storage = v.data();
  int moves = 0;
  for (std::uint32_t i = 0; i < 100000; ++i) {
    v.push_back(i);
    // A changed data pointer counts as one move. Doubling from 4 passes 100000 after 15 steps
    // (131072), well under the limit of 20; growth by a fixed step would exceed it.
    if (v.data() != storage) ++moves, storage = v.data();
  }
  EXPECT_LE(moves, 20);
  EXPECT_EQ(v[99999], 99999u);
}

TEST(DebugByteStr, EscapesLikeRustByteBuffers) {
  const std::uint8_t bytes[] = {'a', 0, '\n', '"', '\\', 0x7f, 0xff, ' '};
  EXPECT_EQ(debug_byte_str(bytes), R"(b"a\0\n\"\\\x7f\xff ")");
  EXPECT_EQ(debug_byte_str({}), R"(b"")");
}

}  // namespace
}  // namespace vorn
