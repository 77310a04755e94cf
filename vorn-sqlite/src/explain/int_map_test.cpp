#include "vorn/sqlite/explain/int_map.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::sqlite {
namespace {

using Map = IntMap<std::string>;

TEST(IntMap, InsertGrowsAndReturnsThePreviousValue) {
  Map m;
  EXPECT_EQ(m.insert(5, "a"), std::nullopt);
  EXPECT_EQ(m.len(), 6u);
  for (std::int64_t k = 0; k < 5; ++k) EXPECT_EQ(m.get(k), nullptr);
  EXPECT_EQ(m.insert(5, "b"), "a");
  EXPECT_EQ(m.insert(2, "c"), std::nullopt);
  EXPECT_EQ(m.len(), 6u);
  EXPECT_EQ(m.iter().size(), 6u);
  auto entries = m.iter_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, 2);
  EXPECT_EQ(*entries[1].second, "b");
  EXPECT_EQ(m.last_index(), 5);
}

TEST(IntMap, ReadsBeyondTheEndDoNotGrow) {
  Map m;
  m.insert(1, "a");
  EXPECT_EQ(m.get(7), nullptr);
  EXPECT_EQ(m.get_mut(7), nullptr);
  EXPECT_EQ(m.remove(7), std::nullopt);
  EXPECT_EQ(m.remove(0), std::nullopt);
  EXPECT_EQ(m.len(), 2u);
}

TEST(IntMap, GetMutOrDefaultStoresADefaultOnlyWhenEmpty) {
  Map m;
  m.get_mut_or_default(3) += "x";
  EXPECT_EQ(m.len(), 4u);
  m.get_mut_or_default(3) += "y";
  EXPECT_EQ(*m.get(3), "xy");
}

TEST(IntMap, TrailingEmptySlotsTakeNoPartInEqualityAndHash) {
  Map removed;
  removed.insert(4, "a");
  EXPECT_EQ(removed.remove(4), "a");
  EXPECT_EQ(removed.len(), 5u);
  EXPECT_EQ(removed.last_index(), std::nullopt);
  EXPECT_EQ(removed, Map());
  EXPECT_EQ(removed.hash(), Map().hash());

  Map three_empty;
  three_empty.expand(2);
  EXPECT_EQ(three_empty, Map());

  Map at0, at1, at0_padded;
  at0.insert(0, "A");
  at1.insert(1, "A");
  at0_padded.insert(0, "A");
  at0_padded.expand(9);
  EXPECT_NE(at0, at1);
  EXPECT_EQ(at0.hash(), at1.hash());
  EXPECT_EQ(at0, at0_padded);
  EXPECT_EQ(at0_padded, at0);
  EXPECT_EQ(at0.hash(), at0_padded.hash());
  Map other;
  other.insert(0, "B");
  EXPECT_NE(at0, other);
}

TEST(IntMap, DiffYieldsChangedSlotsWithThisMapsValue) {
  Map prev, now;
  prev.insert(0, "a");
  prev.insert(3, "d");
  now.insert(0, "a");
  now.insert(1, "b");
  auto d = now.diff(prev);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].first, 1u);
  EXPECT_EQ(*d[0].second, "b");
  EXPECT_EQ(d[1].first, 3u);  // prev is longer and held a value there
  EXPECT_EQ(d[1].second, nullptr);
  EXPECT_TRUE(now.diff(now).empty());
}

TEST(IntMap, CopiesAreIndependentThoughTheyShareTheirSlots) {
  Map a;
  for (std::int64_t k = 0; k < 40; ++k) a.insert(k, std::to_string(k));
  Map b = a;
  b.insert(3, "x");
  *b.get_mut(20) += "y";
  b.remove(39);
  b.insert(70, "z");
  Map c = b;
  c.for_each_value_mut([](std::string& v) { v += "!"; });
  EXPECT_EQ(*a.get(3), "3");
  EXPECT_EQ(*a.get(20), "20");
  EXPECT_EQ(*a.get(39), "39");
  EXPECT_EQ(a.len(), 40u);
  EXPECT_EQ(*b.get(3), "x");
  EXPECT_EQ(*b.get(20), "20y");
  EXPECT_EQ(b.get(39), nullptr);
  EXPECT_EQ(*c.get(70), "z!");
  EXPECT_EQ(*b.get(70), "z");
  // A value held before a write to its run stays readable.
  const std::string* held = c.get(5);
  Map d = c;
  d.insert(5, "w");
  EXPECT_EQ(*held, "5!");
  EXPECT_NE(a, b);
  Map back = b;
  back.insert(3, "3");
  *back.get_mut(20) = "20";
  back.insert(39, "39");
  back.remove(70);
  EXPECT_EQ(back, a);
  EXPECT_EQ(back.hash(), a.hash());
  EXPECT_EQ(b.diff(a).size(), 4u);
}

TEST(IntMap, ConstructorsAndTextForm) {
  EXPECT_EQ(Map::from_elem("x", 0).len(), 0u);
  EXPECT_EQ(Map::from_dense_record(std::vector<std::string>{}).len(), 0u);
  Map r = Map::from_dense_record(std::vector<std::string>{"a", "b"});
  EXPECT_EQ(*r.get(1), "b");
  EXPECT_EQ(Map::from_elem("x", 3).iter_entries().size(), 3u);
  Map m;
  m.insert(0, "T");
  m.expand(1);
  EXPECT_EQ(m.text_form([](const std::string& s) { return s; }), "IntMap([Some(T), None])");
}

TEST(IntMap, NegativeKeysAreRefusedWithoutChange) {
  Map m;
  m.insert(0, "a");
  auto refused = [](auto&& op) {
    try {
      op();
    } catch (const NegativeKeyError& e) {
      return e.display();
    }
    return std::string("accepted");
  };
  for (auto text : {refused([&] { m.insert(-1, "b"); }), refused([&] { m.get(-1); }), refused([&] { m.get_mut(-1); }),
                    refused([&] { m.get_mut_or_default(-1); }), refused([&] { m.remove(-1); }),
                    refused([&] { m.expand(-1); })})
    EXPECT_EQ(text, "negative column index unsupported");
  EXPECT_EQ(m.len(), 1u);
  EXPECT_EQ(*m.get(0), "a");
}

}  // namespace
}  // namespace vorn::sqlite
