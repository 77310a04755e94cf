/*
 * Checks base64 both ways against known pairs, and checks the exact error text for each kind of
 * malformed input.
 */
#include "vorn/core/base64.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, RoundTripsRfc4648Vectors) {
  const std::pair<const char*, const char*> table[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, encoded] : table) {
    EXPECT_EQ(base64_encode(bytes(plain)), encoded);
    auto decoded = base64_decode(std::string_view(encoded));
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(*decoded, bytes(plain));
  }
  // Covers the last two alphabet symbols: 62, 63, 62, 63 join to the bits of FB FF BF.
  EXPECT_EQ(*base64_decode(std::string_view("+/+/")), (std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}));
}

TEST(Base64, AcceptsOnlyTheCanonicalPaddedForm) {
  // "Zh==" fails because 'h' is 33, whose low four bits are not zero and belong to no byte. In
  // "Zg==Zg==" the first group is not the last one, so its '=' at offset 2 counts as a symbol.
  const std::pair<const char*, const char*> table[] = {
      {"Zg", "invalid base64 length 2: not a multiple of 4"},
      {"Zg=", "invalid base64 length 3: not a multiple of 4"},
      {"Zh==", "invalid base64 last symbol 104, offset 1"},
      {"Zm9=", "invalid base64 last symbol 57, offset 2"},
      {"Zg==Zg==", "invalid base64 symbol 61, offset 2"},
      {"Z=g=", "invalid base64 symbol 61, offset 1"},
      {"Zm9v!A==", "invalid base64 symbol 33, offset 4"},
      {"Zm-_", "invalid base64 symbol 45, offset 2"},
      {"====", "invalid base64 symbol 61, offset 0"},
  };
  for (auto [text, error] : table) {
    auto r = base64_decode(std::string_view(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().display(), error);
  }
}

}  // namespace
}  // namespace vorn
