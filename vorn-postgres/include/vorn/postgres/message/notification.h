#pragma once
// NotificationResponse ('A'): a notification on a listened channel. Body: uint32 process id,
// channel and payload as NUL-terminated byte strings (not necessarily UTF-8), kept as slices.

#include <cstdint>

#include "vorn/postgres/io/buf.h"
#include "vorn/postgres/message/message.h"

namespace vorn::postgres {

struct Notification {
  static constexpr BackendMessageFormat FORMAT = BackendMessageFormat::NotificationResponse;
  std::uint32_t process_id;
  Bytes channel;
  Bytes payload;

  static Result<Notification> decode_body(Bytes body) {
    VORN_TRY(need_bytes(body, 4, "NotificationResponse", "vorn_postgres::message::notification:30"));
    std::uint32_t process_id = body.get_u32();
    Bytes channel = VORN_TRY(get_bytes_nul(body));
    Bytes payload = VORN_TRY(get_bytes_nul(body));
    return Notification{process_id, std::move(channel), std::move(payload)};
  }
};

}  // namespace vorn::postgres
