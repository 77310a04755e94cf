/*
 * Builds an integer of the chosen type and radix from text, one character at a time, and stops at
 * the first fault, returned as a ParseIntError holding its kind.
 */
#pragma once
// Integer parsing with Rust's rules: one optional leading '+' (and '-' for signed types), then
// digits only; errors carry Rust's kinds and texts.

#include <concepts>
#include <limits>
#include <string_view>

#include "vorn/core/result.h"
#include "vorn/core/std_error.h"

namespace vorn {

enum class IntErrorKind { Empty, InvalidDigit, PosOverflow, NegOverflow, Zero };

class ParseIntError final : public StdError {
 public:
  explicit ParseIntError(IntErrorKind kind) : kind_(kind) {}
  IntErrorKind kind() const { return kind_; }
  std::string display() const override;
  // ParseIntError { kind: InvalidDigit }
  std::string debug() const override;

 private:
  IntErrorKind kind_;
};

template <std::integral T>
Expected<T, ParseIntError> parse_int(std::string_view src, unsigned radix = 10) {
  if (src.empty()) return unexpected(ParseIntError(IntErrorKind::Empty));
  bool negative = false;
  std::string_view digits = src;
  // Without this check a lone "+" would leave no digits and parse as 0.
  if ((src[0] == '+' || src[0] == '-') && src.size() == 1)
    return unexpected(ParseIntError(IntErrorKind::InvalidDigit));
  // For an unsigned type a leading '-' stays in the digits, so the loop rejects it as
  // InvalidDigit.
  if (src[0] == '+') {
    digits = src.substr(1);
  } else if (src[0] == '-' && std::is_signed_v<T>) {
    negative = true;
    digits = src.substr(1);
  }
  T value = 0;
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'z') d = static_cast<unsigned>(c - 'a') + 10;
    else if (c >= 'A' && c <= 'Z') d = static_cast<unsigned>(c - 'A') + 10;
    else d = radix;
    // Other characters were given d = radix, so this one test rejects them along with digits too
    // large for the radix.
    if (d >= radix) return unexpected(ParseIntError(IntErrorKind::InvalidDigit));
    T next;
    bool overflow = __builtin_mul_overflow(value, static_cast<T>(radix), &next);
    // Negative values are built downwards so that the minimum is reachable: "-128" as int8_t goes
    // -1, -12, -120 - 8 = -128, while +128 would not fit.
    overflow = overflow || (negative ? __builtin_sub_overflow(next, static_cast<T>(d), &next)
                                     : __builtin_add_overflow(next, static_cast<T>(d), &next));
    // The earliest fault wins: "999x" as int8_t is PosOverflow at 99 * 10, before 'x' is seen.
    if (overflow)
      return unexpected(ParseIntError(negative ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow));
    value = next;
  }
  return value;
}

}  // namespace vorn
