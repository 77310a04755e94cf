#pragma once
// Base64 in the standard alphabet (RFC 4648 section 4) with '=' padding. Decoding is strict:
// only the canonical encoding of some byte string is accepted.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/result.h"
#include "vorn/core/std_error.h"

namespace vorn {

// Why a text is not canonical padded base64.
class Base64Error final : public StdError {
 public:
  explicit Base64Error(std::string text) : text_(std::move(text)) {}
  std::string display() const override { return text_; }

 private:
  std::string text_;
};

std::string base64_encode(std::span<const std::uint8_t> bytes);
Expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text);
Expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::span<const std::uint8_t> text);

}  // namespace vorn
