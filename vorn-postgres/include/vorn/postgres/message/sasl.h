#pragma once
// The client's SASL messages, both 'p'. SaslInitialResponse: the mechanism name as a string
// field, int32 response length, the response. SaslResponse: the response bytes alone, delimited
// by the frame.

#include <string_view>

#include "vorn/postgres/message/message.h"

namespace vorn::postgres {

struct SaslInitialResponse {
  static constexpr FrontendMessageFormat FORMAT = FrontendMessageFormat::PasswordPolymorphic;
  std::string_view response;
  bool channel_binding = false;

  // "SCRAM-SHA-256-PLUS" with channel binding, else "SCRAM-SHA-256".
  std::string_view mechanism() const { return channel_binding ? "SCRAM-SHA-256-PLUS" : "SCRAM-SHA-256"; }
  std::size_t body_size_hint() const;
  Result<void> encode_body(std::vector<std::uint8_t>& buf) const;
};

struct SaslResponse {
  static constexpr FrontendMessageFormat FORMAT = FrontendMessageFormat::PasswordPolymorphic;
  std::string_view response;

  std::size_t body_size_hint() const { return response.size(); }
  Result<void> encode_body(std::vector<std::uint8_t>& buf) const {
    buf.insert(buf.end(), response.begin(), response.end());
    return {};
  }
};

}  // namespace vorn::postgres
