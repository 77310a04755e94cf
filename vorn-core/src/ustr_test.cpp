/*
 * Checks that literal-backed and shared UStr values compare, hash and format by their text alone,
 * while is_static and the data pointers show how each is stored. It also covers prefix stripping
 * for both kinds and a round trip through JSON.
 */
#include "vorn/core/ustr.h"

#include <type_traits>
#include <unordered_map>

#include <gtest/gtest.h>

#include "vorn/core/json_reader.h"

namespace vorn {
namespace {

// A Static UStr must not view a buffer that changes or goes away: only constant arrays qualify,
// and the constructor runs at compile time, which refuses arrays of automatic storage.
static_assert(!std::is_constructible_v<UStr, char (&)[4]>, "a mutable char array is no literal");
// The counterpart of the check above: with the same length and element type, constness alone
// decides.
static_assert(std::is_constructible_v<UStr, const char (&)[4]>);
static_assert(!std::is_convertible_v<char (&)[4], UStr>);

TEST(UStr, StaticAndSharedCompareAndHashByContent) {
  UStr s("int4");
  UStr d(std::string("int4"));
  EXPECT_TRUE(s.is_static());
  EXPECT_FALSE(d.is_static());
  EXPECT_EQ(s, d);
  EXPECT_EQ(std::hash<UStr>{}(s), std::hash<UStr>{}(d));
  EXPECT_EQ(std::hash<UStr>{}(s), std::hash<std::string_view>{}("int4"));
  std::unordered_map<UStr, int, UStrHash, UStrEqual> map;
  map.emplace(UStr("a"), 1);
  map.emplace(UStr(std::string("b")), 2);
  // The keys are looked up by plain string_view, which must hash and compare like a key however
  // that key is stored.
  EXPECT_EQ(map.find(std::string_view("a"))->second, 1);
  EXPECT_EQ(map.find(std::string_view("b"))->second, 2);
}

TEST(UStr, CopiesShareTheBlock) {
  UStr d(std::string("column_name"));
  UStr copy = d;
  // Comparing pointers rather than text is what proves sharing, since a deep copy would have equal
  // text too.
  EXPECT_EQ(copy.data(), d.data());
  UStr moved = std::move(copy);
  EXPECT_EQ(moved.data(), d.data());
}

TEST(UStr, DisplayAndDebugArePaddedBareText) {
  UStr s("int4");
  EXPECT_EQ(fmt::format("{}", s), "int4");
  // Width 10 pads the four characters with six spaces, on the right unless the format says
  // otherwise.
  EXPECT_EQ(fmt::format("{:10}|", s), "int4      |");
  EXPECT_EQ(fmt::format("{:>10}|", UStr(std::string("int4"))), "      int4|");
  EXPECT_EQ(fmt::format("{:-^8}", s), "--int4--");
}

TEST(UStr, StripPrefix) {
  // A named array gives the test an address to compare with: the stripped text must start at its
  // second character.
  static constexpr char kText[] = "_int4";
  UStr s(kText);
  auto stripped = s.strip_prefix("_");
  ASSERT_TRUE(stripped);
  EXPECT_TRUE(stripped->is_static());
  EXPECT_EQ(*stripped, "int4");
  EXPECT_EQ(stripped->data(), kText + 1) << "no copy for static text";

  UStr d(std::string("_point"));
  auto shared = d.strip_prefix("_");
  ASSERT_TRUE(shared);
  EXPECT_FALSE(shared->is_static());
  EXPECT_EQ(*shared, "point");
  EXPECT_EQ(d, "_point");

  EXPECT_FALSE(s.strip_prefix("x"));
  EXPECT_EQ(*s.strip_prefix(""), "_int4");
  // Stripping the whole text yields an empty UStr, which is distinct from the nullopt of a prefix
  // that does not match.
  EXPECT_EQ(*s.strip_prefix("_int4"), "");
}

TEST(UStr, JsonStringRoundTrip) {
  auto v = json::Value::parse("\"status\"");
  auto u = json::read_ustr(v);
  ASSERT_TRUE(u);
  // Text read at run time is no constant array, so it has to be held in a shared block.
  EXPECT_FALSE(u->is_static());
  json::OrderedValue out = *u;
  EXPECT_EQ(out.dump(), "\"status\"");
  auto bad = json::read_ustr(json::Value::parse("5"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace vorn
