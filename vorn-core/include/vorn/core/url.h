#pragma once
// A URL split into its parts (scheme lower-cased; everything else as written, percent-encoding
// kept). Parse errors name the problem and never echo the text, which may hold a password.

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
  std::optional<std::string> password;
  std::string host;  // IPv6 addresses keep their brackets
  std::optional<uint16_t> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  static Expected<Url, UrlError> parse(std::string_view text);
};

}  // namespace vorn
