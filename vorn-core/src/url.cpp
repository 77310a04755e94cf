#include "vorn/core/url.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>
#include <vector>

#include <fmt/format.h>

#include "vorn/core/text.h"

namespace vorn {

namespace {

bool is_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The code points an opaque host may not hold (the URL standard's forbidden host code points;
// tab and newlines are gone before parsing, and '#', '/', '?', '@' end the host earlier).
bool is_forbidden_host_char(char c) {
  switch (c) {
    case '\0': case ' ': case ':': case '<': case '>': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// An opaque host with the URL standard's C0 control percent-encode set written as "%XX": the C0
// controls and every byte above '~' (so each byte of a non-ASCII character).
std::string encode_opaque_host(std::string_view host) {
  std::string out;
  out.reserve(host.size());
  for (char c : host) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e) out += fmt::format("%{:02X}", byte);
    else out += c;
  }
  return out;
}

// "[...]" with the address in its canonical form: lower-case hexadecimal pieces without leading
// zeros, the first longest run of two or more zero pieces written "::".
std::optional<std::string> canonical_ipv6(std::string_view bracketed) {
  std::string inner(bracketed.substr(1, bracketed.size() - 2));
  std::array<unsigned char, 16> bytes{};
  if (::inet_pton(AF_INET6, inner.c_str(), bytes.data()) != 1) return std::nullopt;
  std::array<unsigned, 8> pieces{};
  for (std::size_t i = 0; i < 8; ++i) pieces[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];
  std::size_t compress = 8, best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t run = 0;
    while (i + run < 8 && pieces[i + run] == 0) ++run;
    if (run > best) {
      best = run;
      compress = i;
    }
    i += run == 0 ? 1 : run;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == compress) {
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    out += fmt::format("{:x}", pieces[i]);
    if (i != 7) out += ':';
  }
  return out + "]";
}

// ".", "%2e" in any case.
bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  for (std::size_t split : {1, 3}) {
    if (s.size() > split && is_single_dot(s.substr(0, split)) && is_single_dot(s.substr(split))) return true;
  }
  return false;
}

// A path that starts with '/', with its "." and ".." segments resolved: "/a/./b/../c" is "/a/c",
// "/a/.." is "/".
std::string resolve_dot_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  path.remove_prefix(1);
  while (true) {
    std::size_t slash = path.find('/');
    bool last = slash == std::string_view::npos;
    std::string_view segment = path.substr(0, slash);
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    if (last) break;
    path.remove_prefix(slash + 1);
  }
  std::string out;
  for (std::string_view s : segments) {
    out += '/';
    out += s;
  }
  return out;
}

}  // namespace

bool is_ip_address(const std::string& text) {
  unsigned char addr[16];
  return ::inet_pton(AF_INET, text.c_str(), addr) == 1 || ::inet_pton(AF_INET6, text.c_str(), addr) == 1;
}

Expected<Url, UrlError> Url::parse(std::string_view input) {
  // Leading and trailing C0 controls and spaces are ignored, tabs and newlines anywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  std::string_view text = cleaned;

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
  if (!rest.starts_with("//")) {
    // No authority: a path from the root has its dot segments resolved; any other is opaque.
    url.path = rest.starts_with('/') ? resolve_dot_segments(rest) : std::string(rest);
    return url;
  }

  url.has_authority = true;
  rest.remove_prefix(2);
  size_t end = rest.find('/');
  std::string_view authority = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  bool has_userinfo = false;
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    has_userinfo = true;
    std::string_view userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    size_t sep = userinfo.find(':');
    url.username = std::string(userinfo.substr(0, sep));
    // An empty password is no password.
    if (sep != std::string_view::npos && sep + 1 < userinfo.size()) url.password = std::string(userinfo.substr(sep + 1));
  }
  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return unexpected(UrlError("invalid IPv6 address"));
    std::string_view after = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return unexpected(UrlError("invalid IPv6 address"));
      port = after.substr(1);
    }
  } else if (size_t sep = host.find(':'); sep != std::string_view::npos) {
    // The first ':' ends the host; a second one is no digit of the port.
    port = host.substr(sep + 1);
    host = host.substr(0, sep);
  }
  if (host.empty() && (has_userinfo || port)) return unexpected(UrlError("empty host"));
  if (host.starts_with('[')) {
    std::optional<std::string> canonical = canonical_ipv6(host);
    if (!canonical) return unexpected(UrlError("invalid IPv6 address"));
    url.host = std::move(*canonical);
  } else {
    for (char c : host) {
      if (is_forbidden_host_char(c)) return unexpected(UrlError("invalid domain character"));
    }
    url.host = encode_opaque_host(host);
  }
  if (port && !port->empty()) {
    uint32_t value = 0;
    for (char c : *port) {
      if (!is_digit(c)) return unexpected(UrlError("invalid port number"));
      value = value * 10 + static_cast<uint32_t>(c - '0');
      if (value > 65535) return unexpected(UrlError("invalid port number"));
    }
    url.port = static_cast<uint16_t>(value);
  }
  url.path = rest.empty() ? std::string() : resolve_dot_segments(rest);
  return url;
}

}  // namespace vorn
