/*
 * Converts between bytes and padded base64 text, and accepts only the canonical form when
 * decoding. Both directions work on groups: three bytes pass through a 24-bit number and come out
 * as four 6-bit symbols, or the reverse. The decoder checks length, symbols and leftover bits as
 * it goes, and an error names the offending byte value and its offset in the whole text.
 */
#include "vorn/core/base64.h"

#include <fmt/format.h>

namespace vorn {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a symbol, or -1.
int symbol_value(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

Base64Error invalid_symbol(std::uint8_t c, std::size_t offset) {
  return Base64Error(fmt::format("invalid base64 symbol {}, offset {}", c, offset));
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 symbols.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint32_t>(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One or two bytes are left. They take the high end of the 24 bits, so "f" (0x66) gives symbols
  // 25 and 32, "Zg", and then "==".
  if (rest > 0) {
    std::uint32_t n = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::span<const std::uint8_t> text) {
  // After this check each group has four readable symbols, so the loop needs no bounds tests.
  // Empty text passes and decodes to no bytes.
  if (text.size() % 4 != 0)
    return unexpected(Base64Error(fmt::format("invalid base64 length {}: not a multiple of 4", text.size())));
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t group = 0; group < text.size(); group += 4) {
    bool last = group + 4 == text.size();
    // Padding may fill the last one or two symbols of the last group only.
    std::size_t symbols = 4;
    // A '=' left uncounted here, as in "Z=g=" or in an earlier group, reaches symbol_value and is
    // refused as an invalid symbol.
    if (last && text[group + 3] == '=') symbols = text[group + 2] == '=' ? 2 : 3;
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      if (k >= symbols) {
        // Padding shifts in zeros, so the decoded bytes sit at the same positions of n for each
        // group length.
        n <<= 6;
        continue;
      }
      int v = symbol_value(text[group + k]);
      if (v < 0) return unexpected(invalid_symbol(text[group + k], group + k));
      n = n << 6 | static_cast<std::uint32_t>(v);
    }
    // A canonical encoding leaves the bits below the last byte zero.
    if ((symbols == 2 && (n & 0xFFFF) != 0) || (symbols == 3 && (n & 0xFF) != 0))
      return unexpected(Base64Error(fmt::format("invalid base64 last symbol {}, offset {}",
                                                text[group + symbols - 1], group + symbols - 1)));
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (symbols >= 3) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (symbols == 4) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

Expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text) {
  return base64_decode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace vorn
