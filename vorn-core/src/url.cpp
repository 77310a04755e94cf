#include "vorn/core/url.h"

#include <cctype>

namespace vorn {

namespace {

bool is_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Expected<Url, UrlError> Url::parse(std::string_view text) {
  // Leading and trailing C0 controls and spaces are ignored.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);

  Url url;
  size_t colon = 0;
  while (colon < text.size() && (is_alpha(text[colon]) || (colon > 0 && (is_digit(text[colon]) || text[colon] == '+' ||
                                                                         text[colon] == '-' || text[colon] == '.')))) {
    ++colon;
  }
  if (colon == 0 || colon >= text.size() || text[colon] != ':') return unexpected(UrlError("relative URL without a base"));
  for (char c : text.substr(0, colon)) url.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = text.substr(colon + 1);

  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    url.has_authority = true;
    rest.remove_prefix(2);
    size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
      size_t sep = userinfo.find(':');
      url.username = std::string(userinfo.substr(0, sep));
      if (sep != std::string_view::npos) url.password = std::string(userinfo.substr(sep + 1));
    }
    std::string_view host = authority;
    std::string_view port;
    if (host.starts_with('[')) {
      size_t close = host.find(']');
      if (close == std::string_view::npos) return unexpected(UrlError("invalid IPv6 address"));
      std::string_view after = host.substr(close + 1);
      host = host.substr(0, close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return unexpected(UrlError("invalid IPv6 address"));
        port = after.substr(1);
      }
    } else if (size_t sep = host.rfind(':'); sep != std::string_view::npos) {
      port = host.substr(sep + 1);
      host = host.substr(0, sep);
    }
    if (host.empty() && (!url.username.empty() || url.password || !port.empty())) {
      return unexpected(UrlError("empty host"));
    }
    for (char c : host) {
      if (c == ' ' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '|') {
        return unexpected(UrlError("invalid domain character"));
      }
    }
    url.host = std::string(host);
    if (!port.empty()) {
      uint32_t value = 0;
      for (char c : port) {
        if (!is_digit(c)) return unexpected(UrlError("invalid port number"));
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) return unexpected(UrlError("invalid port number"));
      }
      url.port = static_cast<uint16_t>(value);
    }
  }
  url.path = std::string(rest);
  return url;
}

}  // namespace vorn
