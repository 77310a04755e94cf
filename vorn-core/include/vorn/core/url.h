#pragma once
// A URL split into its parts as the URL standard parses a scheme it gives no special meaning
// (database schemes): the scheme lower-cased, IPv6 hosts in their canonical form, controls and
// non-ASCII bytes of other hosts percent-encoded, "." and ".." path segments resolved, everything
// else as written (percent-encoding kept, so that decoding a part gives the standard's value).
// Parse errors name the problem and never echo the text, which may hold a password.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/core/result.h"
#include "vorn/core/std_error.h"

namespace vorn {

class UrlError final : public StdError {
 public:
  explicit UrlError(std::string_view what) : what_(what) {}
  std::string display() const override { return what_; }

 private:
  std::string what_;
};

struct Url {
  std::string scheme;
  bool has_authority = false;  // `scheme://...`
  std::string username;
  std::optional<std::string> password;  // none when absent or empty
  std::string host;  // may be empty; an IPv6 address in brackets, "[::1]"
  std::optional<uint16_t> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  static Expected<Url, UrlError> parse(std::string_view text);
};

// Whether `text` is an IPv4 or IPv6 address in its text form (no brackets).
bool is_ip_address(const std::string& text);

}  // namespace vorn
