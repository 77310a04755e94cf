#pragma once
// Close ('C'): closes a prepared statement or portal; the body is that of Describe.

#include "vorn/postgres/message/describe.h"

namespace vorn::postgres {

struct Close {
  static constexpr FrontendMessageFormat FORMAT = FrontendMessageFormat::Close;
  StatementOrPortal target;

  static Close statement(StatementId id) { return {id}; }
  static Close portal(PortalId id) { return {id}; }
  std::size_t body_size_hint() const { return detail::target_size_hint(target); }
  Result<void> encode_body(std::vector<std::uint8_t>& buf) const {
    detail::put_target(buf, target);
    return {};
  }
};

}  // namespace vorn::postgres
