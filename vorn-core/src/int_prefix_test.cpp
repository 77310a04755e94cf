/*
 * Checks how a number is read from the front of a text, and which texts give no value.
 */
#include "vorn/core/int_prefix.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(ParseIntPrefix, SignDigitsAndIgnoredRest) {
  // A lone sign reads as 0 but empty text gives nothing. 4294967295 is the largest 32-bit value,
  // and one more yields no value instead of wrapping to 0.
  const std::pair<const char*, std::optional<std::uint32_t>> table[] = {
      {"4096", 4096},     {"10000abc", 10000}, {"+", 0},           {"-", 0},
      {"-0", 0},          {"+12", 12},         {"-5", std::nullopt}, {"", std::nullopt},
      {"x", std::nullopt}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
      {"99999999999x", std::nullopt}, {"007", 7}, {"12 34", 12},
  };
  for (auto [text, expected] : table) EXPECT_EQ(parse_int_prefix<std::uint32_t>(std::string_view(text)), expected) << text;
  EXPECT_EQ(parse_int_prefix<std::uint64_t>(std::string_view("18446744073709551615")), 18446744073709551615u);
  EXPECT_EQ(parse_int_prefix<std::uint64_t>(std::string_view("18446744073709551616")), std::nullopt);
}

}  // namespace
}  // namespace vorn
