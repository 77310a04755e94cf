#pragma once
// ParseComplete ('1'): the statement was parsed; the body is not read.

#include "vorn/postgres/message/message.h"

namespace vorn::postgres {

struct ParseComplete {
  static constexpr BackendMessageFormat FORMAT = BackendMessageFormat::ParseComplete;
  static Result<ParseComplete> decode_body(Bytes) { return ParseComplete{}; }
};

}  // namespace vorn::postgres
