#include "vorn/core/utf8.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Utf8Lossy, EachMaximalInvalidPrefixIsOneReplacementCharacter) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {"h\u00e9llo", "h\u00e9llo"},
      {"/tmp/\xff/dir", "/tmp/\uFFFD/dir"},
      {"\xe2\x82(", "\uFFFD("},  // two bytes of one sequence
      {"\xf0\x9f\x98", "\uFFFD"},  // cut at the end
      {"\xc0\x80", "\uFFFD\uFFFD"},  // overlong: no valid prefix
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"a\x80\x80z", "a\uFFFD\uFFFDz"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vorn
