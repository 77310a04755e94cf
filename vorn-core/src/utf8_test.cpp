#include "vorn/core/utf8.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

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

// Errors name the index of the first bad byte wherever it falls in the runs of ASCII read eight
// bytes at a time.
TEST(ValidateUtf8, ErrorsNameTheFirstBadIndexAfterAnyAsciiRun) {
  for (std::size_t prefix = 0; prefix <= 17; ++prefix) {
    std::string ascii(prefix, 'a');
    struct Case {
      std::string_view tail;
      std::string result;
    } cases[] = {
        {"", "ok"},
        {"\u00e9\u20ac\U0001F600abcdefgh", "ok"},
        {"\xff", fmt::format("invalid utf-8 sequence of 1 bytes from index {}", prefix)},
        {"abcdefgh\xff", fmt::format("invalid utf-8 sequence of 1 bytes from index {}", prefix + 8)},
        {"\u00e9\xc0\x80", fmt::format("invalid utf-8 sequence of 1 bytes from index {}", prefix + 2)},
        {"\xe2\x82", fmt::format("incomplete utf-8 byte sequence from index {}", prefix)},
        {"\xe2\x82(abcdefgh", fmt::format("invalid utf-8 sequence of 2 bytes from index {}", prefix)},
    };
    for (const Case& c : cases) {
      std::string text = ascii + std::string(c.tail);
      auto r = validate_utf8(text);
      EXPECT_EQ(r ? "ok" : r.error().display(), c.result) << prefix << ": " << c.tail;
    }
  }
}

}  // namespace
}  // namespace vorn
