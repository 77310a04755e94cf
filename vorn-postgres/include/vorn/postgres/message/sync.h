#pragma once
// Sync ('S'): ends an extended-query batch; no body. Framed: 53 00 00 00 04.

#include "vorn/postgres/message/message.h"

namespace vorn::postgres {

struct Sync {
  static constexpr FrontendMessageFormat FORMAT = FrontendMessageFormat::Sync;
  std::size_t body_size_hint() const { return 0; }
  Result<void> encode_body(std::vector<std::uint8_t>&) const { return {}; }
};

}  // namespace vorn::postgres
