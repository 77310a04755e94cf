#pragma once
// Duration: whole seconds and nanoseconds, compared seconds first, with Rust's Debug form
// ("1s", "1.5ms", "250µs", "0ns").

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>

namespace vorn {

struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;  // below 1e9

  static Duration from_secs(std::uint64_t s) { return {s, 0}; }
  static Duration from_millis(std::uint64_t ms) {
    return {ms / 1000, static_cast<std::uint32_t>(ms % 1000 * 1000000)};
  }
  static Duration from_micros(std::uint64_t us) {
    return {us / 1000000, static_cast<std::uint32_t>(us % 1000000 * 1000)};
  }
  static Duration from_nanos(std::uint64_t ns) {
    return {ns / 1000000000, static_cast<std::uint32_t>(ns % 1000000000)};
  }
  // A negative duration counts as zero.
  static Duration from_chrono(std::chrono::nanoseconds ns) {
    return ns.count() < 0 ? Duration{} : from_nanos(static_cast<std::uint64_t>(ns.count()));
  }

  double as_secs_f64() const { return static_cast<double>(secs) + static_cast<double>(nanos) / 1e9; }
  std::string debug() const;

  friend auto operator<=>(const Duration&, const Duration&) = default;
};

}  // namespace vorn
