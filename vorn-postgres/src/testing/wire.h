/*
 * Turns a compact spec into bytes for a test and prints bytes back as spaced lowercase hex, so
 * that a mismatch can be read by eye. A malformed spec throws std::invalid_argument instead of
 * giving partial bytes.
 */
#pragma once
// Test helper: bytes written compactly as hex pairs separated by spaces, with "quoted" runs of
// literal text, for example wire(R"(51 00 00 00 0d "SELECT 1" 00)").

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/bytes.h"

namespace vorn::postgres::testing {

inline std::vector<std::uint8_t> wire(std::string_view spec) {
  std::vector<std::uint8_t> out;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("bad hex digit in wire spec");
  };
  for (std::size_t i = 0; i < spec.size();) {
    char c = spec[i];
    if (c == ' ' || c == '\n') {
      ++i;
    } else if (c == '"') {
      // Quoted text has no escapes and runs to the very next quote, so a quote byte itself has to
      // be written as the pair 22.
      auto close = spec.find('"', i + 1);
      if (close == std::string_view::npos) throw std::invalid_argument("unclosed quote in wire spec");
      out.insert(out.end(), spec.begin() + static_cast<std::ptrdiff_t>(i + 1), spec.begin() + static_cast<std::ptrdiff_t>(close));
      i = close + 1;
    } else {
      // The two digits of a pair must be adjacent: 0d gives 0 << 4 | 13 = 13, while in "0 d" the
      // space reaches nibble, which throws.
      if (i + 1 >= spec.size()) throw std::invalid_argument("odd hex digit in wire spec");
      out.push_back(static_cast<std::uint8_t>(nibble(c) << 4 | nibble(spec[i + 1])));
      i += 2;
    }
  }
  return out;
}

inline Bytes wire_bytes(std::string_view spec) { return Bytes(wire(spec)); }

inline std::string hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace vorn::postgres::testing
