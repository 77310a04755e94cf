#pragma once
// BackendKeyData ('K'): the process id and the secret key for cancel requests, two uint32.

#include <cstdint>

#include "vorn/postgres/io/buf.h"
#include "vorn/postgres/message/message.h"

namespace vorn::postgres {

struct BackendKeyData {
  static constexpr BackendMessageFormat FORMAT = BackendMessageFormat::BackendKeyData;
  std::uint32_t process_id;
  std::uint32_t cancel_id;

  static Result<BackendKeyData> decode_body(Bytes body) {
    VORN_TRY(need_bytes(body, 8, "BackendKeyData", "vorn_postgres::message::backend_key_data:28"));
    std::uint32_t process_id = body.get_u32();
    return BackendKeyData{process_id, body.get_u32()};
  }
};

}  // namespace vorn::postgres
