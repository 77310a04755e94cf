/*
 * Tests a map from integer keys to optional values that keeps one slot for each key from 0 to the
 * highest one reached. They cover growth, equality and hashing over empty slots, diffs, copies
 * that share storage until written, and refused keys. Calls that take a key to change return a
 * KeyResult, so a test first checks or dereferences that and only then sees the previous value or
 * the slot.
 */
#include "vorn/sqlite/explain/int_map.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>

namespace vorn::sqlite {
namespace {

using Map = IntMap<std::string>;

// Length counts slots, not values: key 5 makes six slots, and filling slot 2 later leaves six.
// Entries skip the empty slots and come in key order.
TEST(IntMap, InsertGrowsAndReturnsThePreviousValue) {
  Map m;
  EXPECT_EQ(*m.insert(5, "a"), std::nullopt);
  EXPECT_EQ(m.len(), 6u);
  for (std::int64_t k = 0; k < 5; ++k) EXPECT_EQ(m.get(k), nullptr);
  EXPECT_EQ(*m.insert(5, "b"), "a");
  EXPECT_EQ(*m.insert(2, "c"), std::nullopt);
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
  // ASSERT_TRUE checks only that the key was accepted; the previous value inside the result is
  // empty here.
  ASSERT_TRUE(m.insert(1, "a"));
  EXPECT_EQ(m.get(7), nullptr);
  EXPECT_EQ(m.get_mut(7), nullptr);
  // Removing from a slot that is absent or empty succeeds and yields no value, so the outer result
  // must hold before the inner one is compared.
  EXPECT_EQ(*m.remove(7), std::nullopt);
  EXPECT_EQ(*m.remove(0), std::nullopt);
  EXPECT_EQ(m.len(), 2u);
}

// The second call must find the "x" left by the first; storing a default again would give "y"
// instead of "xy".
TEST(IntMap, GetMutOrDefaultStoresADefaultOnlyWhenEmpty) {
  Map m;
  **m.get_mut_or_default(3) += "x";
  EXPECT_EQ(m.len(), 4u);
  **m.get_mut_or_default(3) += "y";
  EXPECT_EQ(*m.get(3), "xy");
}

TEST(IntMap, TrailingEmptySlotsTakeNoPartInEqualityAndHash) {
  Map removed;
  ASSERT_TRUE(removed.insert(4, "a"));
  EXPECT_EQ(*removed.remove(4), "a");
  // Removal empties the slot but does not shorten the map, so length and last_index part ways
  // here.
  EXPECT_EQ(removed.len(), 5u);
  EXPECT_EQ(removed.last_index(), std::nullopt);
  EXPECT_EQ(removed, Map());
  EXPECT_EQ(removed.hash(), Map().hash());

  Map three_empty;
  // expand takes a key, not a length: 2 makes slots 0 to 2.
  ASSERT_TRUE(three_empty.expand(2));
  EXPECT_EQ(three_empty, Map());

  Map at0, at1, at0_padded;
  ASSERT_TRUE(at0.insert(0, "A"));
  ASSERT_TRUE(at1.insert(1, "A"));
  ASSERT_TRUE(at0_padded.insert(0, "A"));
  ASSERT_TRUE(at0_padded.expand(9));
  EXPECT_NE(at0, at1);
  // Unequal maps may share a hash. The empty slot before "A" adds nothing to it, so only equality
  // tells the two positions apart.
  EXPECT_EQ(at0.hash(), at1.hash());
  EXPECT_EQ(at0, at0_padded);
  EXPECT_EQ(at0_padded, at0);
  EXPECT_EQ(at0.hash(), at0_padded.hash());
  Map other;
  ASSERT_TRUE(other.insert(0, "B"));
  EXPECT_NE(at0, other);
}

// Slot 0 is equal in both and left out. The result must run to the end of the longer map, or the
// value lost at slot 3 would go unnoticed.
TEST(IntMap, DiffYieldsChangedSlotsWithThisMapsValue) {
  Map prev, now;
  ASSERT_TRUE(prev.insert(0, "a"));
  ASSERT_TRUE(prev.insert(3, "d"));
  ASSERT_TRUE(now.insert(0, "a"));
  ASSERT_TRUE(now.insert(1, "b"));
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
  // Forty keys spread the later writes at 3, 20, 39 and 70 over distant parts of the storage, so
  // that one write does not unshare everything the next one touches.
  for (std::int64_t k = 0; k < 40; ++k) ASSERT_TRUE(a.insert(k, std::to_string(k)));
  Map b = a;
  EXPECT_TRUE(b.shares_all(a));
  ASSERT_TRUE(b.insert(3, "x"));
  EXPECT_FALSE(b.shares_all(a));
  *b.get_mut(20) += "y";
  ASSERT_TRUE(b.remove(39));
  ASSERT_TRUE(b.insert(70, "z"));
  Map c = b;
  // c was copied from b, so changing each value through c must leave b as it was; key 70 reads
  // "z!" in one and "z" in the other.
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
  ASSERT_TRUE(d.insert(5, "w"));
  EXPECT_EQ(*held, "5!");
  EXPECT_NE(a, b);
  // Undoing the four changes must restore equality with a and the same hash, although back keeps
  // the slots up to 70 that a never had.
  Map back = b;
  ASSERT_TRUE(back.insert(3, "3"));
  *back.get_mut(20) = "20";
  ASSERT_TRUE(back.insert(39, "39"));
  ASSERT_TRUE(back.remove(70));
  EXPECT_EQ(back, a);
  EXPECT_EQ(back.hash(), a.hash());
  // The four are 3 and 20 with changed text, 39 removed and 70 added.
  EXPECT_EQ(b.diff(a).size(), 4u);
}

TEST(IntMap, ConstructorsAndTextForm) {
  // The second argument is a count, so 0 gives no slots and 3 gives slots 0 to 2, each filled.
  EXPECT_EQ(Map::from_elem("x", 0).len(), 0u);
  EXPECT_EQ(Map::from_dense_record(std::vector<std::string>{}).len(), 0u);
  Map r = Map::from_dense_record(std::vector<std::string>{"a", "b"});
  EXPECT_EQ(*r.get(1), "b");
  EXPECT_EQ(Map::from_elem("x", 3).iter_entries().size(), 3u);
  Map m;
  ASSERT_TRUE(m.insert(0, "T"));
  ASSERT_TRUE(m.expand(1));
  EXPECT_EQ(m.text_form([](const std::string& s) { return s; }), "IntMap([Some(T), None])");
}

// The display text of the refusal, or "accepted".
template <class T>
std::string refusal(const KeyResult<T>& r) {
  if (r) return "accepted";
  // Works for whichever error the variant holds, as long as each alternative has display().
  return std::visit([](const auto& e) { return e.display(); }, r.error());
}

TEST(IntMap, SetWritesOnlyAValueThatDiffers) {
  Map a;
  ASSERT_TRUE(a.insert(3, "x"));
  Map b = a;
  // Writing an equal value must not detach b from a, which keeps shares_all true; the differing
  // "y" does detach it, and a keeps "x".
  ASSERT_TRUE(b.set(3, "x"));
  EXPECT_TRUE(b.shares_all(a));
  ASSERT_TRUE(b.set(3, "y"));
  EXPECT_FALSE(b.shares_all(a));
  EXPECT_EQ(*a.get(3), "x");
  EXPECT_EQ(*b.get(3), "y");
  // Key 20 lies past the end, so set grows the map as insert does.
  ASSERT_TRUE(b.set(20, "z"));
  EXPECT_EQ(*b.get(20), "z");
  EXPECT_EQ(refusal(b.set(-1, "w")), "negative column index unsupported");
}

TEST(IntMap, KeysOutsideTheRangeAreRefusedWithoutChange) {
  struct Case {
    std::int64_t key;
    const char* text;
  };
  for (const Case& c : {Case{-1, "negative column index unsupported"},
                        Case{std::numeric_limits<std::int64_t>::min(), "negative column index unsupported"},
                        Case{kMaxKey + 1, "column index too large"},
                        Case{std::numeric_limits<std::int64_t>::max(), "column index too large"}}) {
    SCOPED_TRACE(c.key);
    Map m;
    ASSERT_TRUE(m.insert(0, "a"));
    // This copy is the reference for the check that refused calls changed neither the slots nor
    // the values.
    Map before = m;
    EXPECT_EQ(refusal(m.insert(c.key, "b")), c.text);
    EXPECT_EQ(refusal(m.get_mut_or_default(c.key)), c.text);
    EXPECT_EQ(refusal(m.expand(c.key)), c.text);
    // Removing a key past every slot finds nothing; a negative one is refused.
    EXPECT_EQ(refusal(m.remove(c.key)), c.key < 0 ? c.text : "accepted");
    EXPECT_EQ(m.get(c.key), nullptr);
    EXPECT_EQ(m.get_mut(c.key), nullptr);
    EXPECT_EQ(m.len(), 1u);
    EXPECT_EQ(m, before);
  }
  // The limit is inclusive: kMaxKey itself is stored, while kMaxKey + 1 was refused above.
  Map top;
  ASSERT_TRUE(top.insert(kMaxKey, "z"));
  EXPECT_EQ(*top.get(kMaxKey), "z");
}

}  // namespace
}  // namespace vorn::sqlite
