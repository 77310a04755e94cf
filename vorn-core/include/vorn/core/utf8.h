#pragma once
// UTF-8 validation with Rust's error record and texts
// ("invalid utf-8 sequence of {} bytes from index {}", "incomplete utf-8 byte sequence from index {}").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorn/core/result.h"
#include "vorn/core/std_error.h"

namespace vorn {

class Utf8Error final : public StdError {
 public:
  Utf8Error(std::size_t valid_up_to, std::optional<std::uint8_t> error_len)
      : valid_up_to_(valid_up_to), error_len_(error_len) {}
  // Offset of the first byte not part of valid UTF-8.
  std::size_t valid_up_to() const { return valid_up_to_; }
  // Length of the invalid sequence; none when the input ends inside a sequence.
  std::optional<std::uint8_t> error_len() const { return error_len_; }
  std::string display() const override;
  std::string debug() const override;

 private:
  std::size_t valid_up_to_;
  std::optional<std::uint8_t> error_len_;
};

// The bytes as text when they are valid UTF-8 (the view borrows `bytes`).
Expected<std::string_view, Utf8Error> validate_utf8(std::span<const std::uint8_t> bytes);

inline bool is_valid_utf8(std::string_view text) {
  return validate_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).has_value();
}
Expected<std::string_view, Utf8Error> validate_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each invalid sequence (its maximal invalid prefix) shown as one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vorn
