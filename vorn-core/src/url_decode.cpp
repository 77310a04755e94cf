/*
 * Splits URL query text into decoded key and value pairs. Pieces are cut at '&' and '=' before
 * anything is decoded, so an encoded %26 or %3D stays inside its key or value. Each part then has
 * '+' turned into a space, its escapes into bytes and invalid UTF-8 replaced; percent_decode alone
 * does just the escape step and may return bytes that are not UTF-8.
 */
#include "vorn/core/url_decode.h"

#include "vorn/core/utf8.h"

namespace vorn {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Invalid UTF-8 sequences replaced by U+FFFD, one per maximal invalid run reported.
std::string utf8_lossy(std::string text) {
  if (is_valid_utf8(text)) return text;
  std::string out;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto checked = validate_utf8(rest);
    if (checked) {
      out += rest;
      break;
    }
    const Utf8Error& e = checked.error();
    out += rest.substr(0, e.valid_up_to());
    out += "\xEF\xBF\xBD";
    // No error length means the text ends inside a sequence, so everything left is skipped and the
    // loop ends.
    std::size_t skip = e.valid_up_to() + (e.error_len() ? *e.error_len() : rest.size() - e.valid_up_to());
    rest.remove_prefix(skip);
  }
  return out;
}

std::string form_decode(std::string_view text) {
  // '+' has to go before the escapes are decoded: "a+b%2Bc" gives "a b+c", while the other order
  // would turn the encoded plus into a space as well.
  std::string plus_as_space(text);
  for (char& c : plus_as_space)
    if (c == '+') c = ' ';
  return utf8_lossy(percent_decode(plus_as_space));
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is copied as it stands, so "100%" and "%zz" come back
    // unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    std::string_view key = piece.substr(0, eq);
    // The first '=' splits: "a=b=c" gives "a" and "b=c", and a bare "a" gets an empty value.
    std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    pairs.emplace_back(form_decode(key), form_decode(value));
  }
  return pairs;
}

}  // namespace vorn
