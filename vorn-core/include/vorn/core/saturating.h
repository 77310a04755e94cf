#pragma once
// Saturating arithmetic on machine-word counts: sums and products stop at SIZE_MAX instead of
// wrapping.

#include <cstddef>
#include <cstdint>

namespace vorn {

constexpr std::size_t saturating_add(std::size_t a, std::size_t b) {
  std::size_t r;
  return __builtin_add_overflow(a, b, &r) ? SIZE_MAX : r;
}

constexpr std::size_t saturating_mul(std::size_t a, std::size_t b) {
  std::size_t r;
  return __builtin_mul_overflow(a, b, &r) ? SIZE_MAX : r;
}

}  // namespace vorn
