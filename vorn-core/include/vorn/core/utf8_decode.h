#pragma once
// The one UTF-8 decoder of the core: strict (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF), replacing each maximal invalid subpart with U+FFFD. Usable at compile time.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoding step at an offset.
struct Utf8Step {
  // The scalar value, or U+FFFD when the bytes are invalid.
  char32_t scalar;
  // Bytes taken: the whole sequence, or its maximal invalid prefix (at least one byte).
  std::uint8_t len;
  bool valid;
  // Invalid only because the input ends inside a sequence that was well-formed so far.
  bool incomplete;
};

// REQUIRES: i < s.size().
constexpr Utf8Step utf8_step(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[i + k]); };
  auto cont = [](std::uint8_t b) { return (b & 0xC0) == 0x80; };
  const std::uint8_t first = byte(0);
  if (first < 0x80) return {first, 1, true, false};
  const std::uint8_t width = first >= 0xC2 && first <= 0xDF ? 2
                             : first >= 0xE0 && first <= 0xEF ? 3
                             : first >= 0xF0 && first <= 0xF4 ? 4
                                                              : 0;
  if (width == 0) return {kReplacementChar, 1, false, false};
  // The range the second byte must lie in excludes overlong forms, surrogates and values past
  // U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (first == 0xE0) lo = 0xA0;
  if (first == 0xED) hi = 0x9F;
  if (first == 0xF0) lo = 0x90;
  if (first == 0xF4) hi = 0x8F;
  char32_t c = first & (0x7F >> width);
  for (std::uint8_t k = 1; k < width; ++k) {
    if (i + k >= s.size()) return {kReplacementChar, k, false, true};
    const std::uint8_t b = byte(k);
    if (k == 1 ? (b < lo || b > hi) : !cont(b)) return {kReplacementChar, k, false, false};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, width, true, false};
}

// Decodes the scalar value at `i` and advances past it (or past the maximal invalid subpart,
// giving U+FFFD). REQUIRES: i < s.size().
constexpr char32_t next_utf8_char(std::string_view s, std::size_t& i) {
  Utf8Step step = utf8_step(s, i);
  i += step.len;
  return step.scalar;
}

}  // namespace vorn
