#include "vorn/core/duration.h"

#include <fmt/format.h>

namespace vorn {

std::string Duration::debug() const {
  // The largest unit with a non-zero whole part; the remainder below it as a fraction with
  // trailing zeros removed.
  std::uint64_t whole;
  std::uint64_t frac;
  int frac_digits;
  const char* unit;
  if (secs > 0) {
    whole = secs, frac = nanos, frac_digits = 9, unit = "s";
  } else if (nanos >= 1000000) {
    whole = nanos / 1000000, frac = nanos % 1000000, frac_digits = 6, unit = "ms";
  } else if (nanos >= 1000) {
    whole = nanos / 1000, frac = nanos % 1000, frac_digits = 3, unit = "\u00b5s";
  } else {
    whole = nanos, frac = 0, frac_digits = 0, unit = "ns";
  }
  std::string out = std::to_string(whole);
  if (frac != 0) {
    std::string digits = fmt::format("{:0{}}", frac, frac_digits);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += "." + digits;
  }
  return out + unit;
}

}  // namespace vorn
