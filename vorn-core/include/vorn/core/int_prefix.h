#pragma once
// Lenient decimal reading of a number at the front of a byte string: an optional '+' or '-',
// then digits up to the first non-digit; whatever follows is ignored.

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorn {

// The unsigned number at the front of `text`. None when neither a sign nor a digit was read,
// when the number does not fit T, or when a '-' precedes a non-zero number; a lone sign is 0.
template <std::unsigned_integral T>
constexpr std::optional<T> parse_int_prefix(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  T value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (__builtin_mul_overflow(value, T{10}, &value)) return std::nullopt;
    if (__builtin_add_overflow(value, static_cast<T>(text[i] - '0'), &value)) return std::nullopt;
  }
  if (i == 0) return std::nullopt;
  if (negative && value != 0) return std::nullopt;
  return value;
}

template <std::unsigned_integral T>
std::optional<T> parse_int_prefix(std::span<const std::uint8_t> bytes) {
  return parse_int_prefix<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace vorn
