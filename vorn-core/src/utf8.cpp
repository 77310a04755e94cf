#include "vorn/core/utf8.h"

#include <fmt/format.h>

#include "vorn/core/text.h"

namespace vorn {

std::string Utf8Error::display() const {
  if (error_len_)
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len_, valid_up_to_);
  return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to_);
}

std::string Utf8Error::debug() const {
  return DebugStruct("Utf8Error")
      .field("valid_up_to", std::to_string(valid_up_to_))
      .field("error_len", debug_option(error_len_ ? std::optional(std::to_string(*error_len_)) : std::nullopt))
      .finish();
}

Expected<std::string_view, Utf8Error> validate_utf8(std::span<const std::uint8_t> v) {
  const std::size_t len = v.size();
  std::size_t i = 0;
  while (i < len) {
    const std::size_t start = i;
    const std::uint8_t first = v[i];
    // Each check returns the error of the sequence starting at `start`: the number of bytes
    // of its maximal invalid prefix, or none when the input ends inside it.
    auto err = [&](std::optional<std::uint8_t> n) { return unexpected(Utf8Error(start, n)); };
    auto cont = [&](std::uint8_t b) { return (b & 0xC0) == 0x80; };
    if (first >= 0x80) {
      const int width = first >= 0xC2 && first <= 0xDF ? 2
                        : first >= 0xE0 && first <= 0xEF ? 3
                        : first >= 0xF0 && first <= 0xF4 ? 4
                                                         : 0;
      if (width == 0) return err(1);
      if (++i >= len) return err(std::nullopt);
      const std::uint8_t second = v[i];
      if (width == 2) {
        if (!cont(second)) return err(1);
      } else if (width == 3) {
        bool ok = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                  (first >= 0xE1 && first <= 0xEC && cont(second)) ||
                  (first == 0xED && second >= 0x80 && second <= 0x9F) ||
                  (first >= 0xEE && cont(second));
        if (!ok) return err(1);
        if (++i >= len) return err(std::nullopt);
        if (!cont(v[i])) return err(2);
      } else {
        bool ok = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                  (first >= 0xF1 && first <= 0xF3 && cont(second)) ||
                  (first == 0xF4 && second >= 0x80 && second <= 0x8F);
        if (!ok) return err(1);
        if (++i >= len) return err(std::nullopt);
        if (!cont(v[i])) return err(2);
        if (++i >= len) return err(std::nullopt);
        if (!cont(v[i])) return err(3);
      }
    }
    ++i;
  }
  return std::string_view(reinterpret_cast<const char*>(v.data()), len);
}

Expected<std::string_view, Utf8Error> validate_utf8(std::string_view bytes) {
  return validate_utf8(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (true) {
    auto valid = validate_utf8(bytes);
    if (valid) {
      out += bytes;
      return out;
    }
    out += bytes.substr(0, valid.error().valid_up_to());
    out += "\uFFFD";
    std::optional<std::uint8_t> len = valid.error().error_len();
    if (!len) return out;
    bytes.remove_prefix(valid.error().valid_up_to() + *len);
  }
}

}  // namespace vorn
