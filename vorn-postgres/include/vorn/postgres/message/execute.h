#pragma once
// Execute ('E'): runs a bound portal. Body: portal name, uint32 row limit (0: no limit).

#include <cstdint>

#include "vorn/core/bytes.h"
#include "vorn/postgres/message/message.h"

namespace vorn::postgres {

struct Execute {
  static constexpr FrontendMessageFormat FORMAT = FrontendMessageFormat::Execute;
  PortalId portal;
  std::uint32_t row_limit = 0;

  std::size_t body_size_hint() const { return saturating_add(portal.name_len(), 4); }
  Result<void> encode_body(std::vector<std::uint8_t>& buf) const {
    put_portal_name(buf, portal);
    VecBuf(buf).put_u32(row_limit);
    return {};
  }
};

}  // namespace vorn::postgres
