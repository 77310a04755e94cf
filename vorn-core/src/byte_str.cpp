/*
 * Renders bytes as a quoted b"..." literal for display: printable ASCII stays as it is, and other
 * bytes become short escapes or two-digit lowercase hex.
 */
#include "vorn/core/byte_str.h"

#include <fmt/format.h>

namespace vorn {

std::string debug_byte_str(std::span<const std::uint8_t> bytes) {
  std::string out = "b\"";
  for (std::uint8_t b : bytes) {
    switch (b) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case 0: out += "\\0"; break;
      default:
        // Quotes and backslashes were escaped above, so they cannot end the literal early. 0x7f is
        // a control character and becomes \x7f.
        if (b >= 0x20 && b < 0x7f) out += static_cast<char>(b);
        else out += fmt::format("\\x{:02x}", b);
    }
  }
  out += '"';
  return out;
}

}  // namespace vorn
