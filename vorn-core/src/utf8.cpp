/*
 * Finds the first invalid UTF-8 sequence and builds lossy repair on top of that. An error carries
 * the index up to which the input is valid and the length of the bad sequence, or no length when
 * the input stops in mid-sequence. utf8_lossy validates again after each error until the rest is
 * valid or such a cut-off tail is reached.
 */
#include "vorn/core/utf8.h"

#include <cstring>

#include <fmt/format.h>

#include "vorn/core/text.h"
#include "vorn/core/utf8_decode.h"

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
  // The result is a view of the caller's bytes, so they must outlive it.
  const std::string_view text(reinterpret_cast<const char*>(v.data()), v.size());
  for (std::size_t i = 0; i < text.size();) {
    // ASCII eight bytes at a time.
    while (i + 8 <= text.size()) {
      std::uint64_t word;
      // memcpy because the position need not be aligned for an eight-byte read.
      std::memcpy(&word, text.data() + i, 8);
      // The mask tests the top bit of all eight bytes at once, so byte order does not matter; a
      // word with a non-ASCII byte is left to the single steps below.
      if ((word & 0x8080808080808080u) != 0) break;
      i += 8;
    }
    if (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    if (i == text.size()) break;
    Utf8Step step = utf8_step(text, i);
    if (!step.valid) return unexpected(Utf8Error(i, step.incomplete ? std::nullopt : std::optional(step.len)));
    i += step.len;
  }
  return text;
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
    // For "\xe2\x82(" the error is at 0 with length 2, so the next round starts at "(" and keeps
    // it.
    bytes.remove_prefix(valid.error().valid_up_to() + *len);
  }
}

}  // namespace vorn
