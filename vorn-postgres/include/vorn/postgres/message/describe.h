#pragma once
// Describe ('D'): asks for the description of a statement or portal. Body: 'S' or 'P', then
// the name. Close ('C', close.h) has the same body.

#include <cstdint>
#include <variant>

#include "vorn/postgres/message/message.h"

namespace vorn::postgres {

// A prepared statement or a portal, as Describe and Close name it.
using StatementOrPortal = std::variant<StatementId, PortalId>;

namespace detail {
inline std::size_t target_size_hint(const StatementOrPortal& target) {
  return saturating_add(1, std::visit([](auto id) { return id.name_len(); }, target));
}
// 'S' and the statement name, or 'P' and the portal name.
inline void put_target(std::vector<std::uint8_t>& buf, const StatementOrPortal& target) {
  if (const auto* statement = std::get_if<StatementId>(&target)) {
    buf.push_back('S');
    put_statement_name(buf, *statement);
  } else {
    buf.push_back('P');
    put_portal_name(buf, std::get<PortalId>(target));
  }
}
}  // namespace detail

// A message whose body names one statement or portal: 'S' or 'P', then the name.
template <FrontendMessageFormat F>
struct StatementOrPortalMessage {
  static constexpr FrontendMessageFormat FORMAT = F;
  StatementOrPortal target;

  static StatementOrPortalMessage statement(StatementId id) { return {id}; }
  static StatementOrPortalMessage portal(PortalId id) { return {id}; }
  std::size_t body_size_hint() const { return detail::target_size_hint(target); }
  Result<void> encode_body(std::vector<std::uint8_t>& buf) const {
    detail::put_target(buf, target);
    return {};
  }
};

using Describe = StatementOrPortalMessage<FrontendMessageFormat::Describe>;

}  // namespace vorn::postgres
