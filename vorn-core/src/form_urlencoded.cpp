/*
 * Converts between form-encoded text and plain strings. Parsing splits at & and = before it
 * decodes either side, so an escaped %26 or %3D stays inside its name or value. Encoding appends
 * to the caller's string and writes no separators.
 */
#include "vorn/core/form_urlencoded.h"

#include "vorn/core/text.h"
#include "vorn/core/utf8.h"

namespace vorn {

namespace {

std::string decode_component(std::string_view text) {
  std::string plus_as_space(text);
  for (char& c : plus_as_space) {
    // Done before percent decoding, so that %2B still comes out as a plus and not as a space.
    if (c == '+') c = ' ';
  }
  return utf8_lossy(percent_decode(plus_as_space));
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: for "%4", i + 2 equals the size, so the percent sign
    // is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // Skips the gap in a=1&&b=2, whereas "=v" is kept with an empty name.
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    pairs.emplace_back(decode_component(name), decode_component(value));
  }
  return pairs;
}

void append_form_urlencoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    // Unsigned, since a negative char would make b >> 4 a negative index; byte 0xE9 gives %E9.
    auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' || b == '-' ||
        b == '.' || b == '_') {
      out.push_back(c);
    } else if (b == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
}

}  // namespace vorn
