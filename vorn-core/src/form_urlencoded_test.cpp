/*
 * Checks percent decoding on raw bytes, and form parsing with its replacement of invalid UTF-8.
 */
#include "vorn/core/form_urlencoded.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(PercentDecode, DecodesEscapesAndKeepsBrokenOnes) {
  // The %00 case passes its length, as a view made from the bare literal would end at the NUL.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a%2Bb", "a+b"},       {"%2Fvar%2frun", "/var/run"}, {"plain", "plain"}, {"a+b", "a+b"},
      {"100%", "100%"},       {"%4", "%4"},                 {"%zz", "%zz"},     {"%3A%3a", "::"},
      {"%00x", std::string_view("\0x", 2)},
  };
  for (auto [in, want] : cases) EXPECT_EQ(percent_decode(in), want) << in;
  EXPECT_EQ(percent_decode("%FF"), "\xFF");  // bytes, not checked
}

TEST(FormUrlencoded, SplitsDecodesAndReplacesInvalidUtf8) {
  // Only the first equals sign splits, so e keeps "1=2"; the byte from %FF becomes the three bytes
  // of U+FFFD.
  auto pairs = parse_form_urlencoded("a=1&&b=x+y%21&c&=v&d=%FFz&e=1=2");
  std::vector<std::pair<std::string, std::string>> want = {
      {"a", "1"}, {"b", "x y!"}, {"c", ""}, {"", "v"}, {"d", "\xEF\xBF\xBDz"}, {"e", "1=2"}};
  EXPECT_EQ(pairs, want);
  EXPECT_TRUE(parse_form_urlencoded("").empty());
}

}  // namespace
}  // namespace vorn
