/*
 * Reads and writes NUL-terminated fields: a read cuts the field off the front of the buffer and
 * drops the terminator, and the string form then checks UTF-8.
 */
#include "vorn/core/buf.h"

#include <cstring>

#include "vorn/core/utf8.h"

namespace vorn {

Result<Bytes> get_bytes_nul(Bytes& buf) {
  // The empty test keeps a possibly null data pointer away from memchr.
  const void* nul = buf.empty() ? nullptr : std::memchr(buf.data(), 0, buf.size());
  if (nul == nullptr)
    return unexpected(Error::protocol("expected NUL in byte sequence (vorn_core::io::buf:25)"));
  auto n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - buf.data());
  // Leaves buf starting at the NUL, which advance(1) then drops. Without a NUL the function has
  // already returned with buf untouched.
  Bytes field = buf.split_to(n);
  buf.advance(1);
  return field;
}

Result<std::string> get_str_nul(Bytes& buf) {
  Bytes field = VORN_TRY(get_bytes_nul(buf));
  // The field is already consumed here, so invalid text still leaves buf after the NUL.
  auto text = validate_utf8(field.span());
  if (!text) return unexpected(Error::protocol(text.error().display() + " (vorn_core::io::buf:45)"));
  return std::string(*text);
}

void put_str_nul(std::vector<std::uint8_t>& buf, std::string_view text) {
  buf.insert(buf.end(), text.begin(), text.end());
  buf.push_back(0);
}

}  // namespace vorn
