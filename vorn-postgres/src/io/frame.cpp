#include "vorn/postgres/io/frame.h"

#include <fmt/format.h>

namespace vorn::postgres {

Result<FrameStep> split_backend_message(BytesMut& buf) {
  // type byte 1 + length 4
  if (buf.size() < 5) return FrameStep(NeedBytes{5});
  BackendMessageFormat format = VORN_TRY(backend_format_from_u8(buf[0]));
  std::uint32_t length = static_cast<std::uint32_t>(buf[1]) << 24 | static_cast<std::uint32_t>(buf[2]) << 16 |
                         static_cast<std::uint32_t>(buf[3]) << 8 | static_cast<std::uint32_t>(buf[4]);
  std::size_t total;
  if (__builtin_add_overflow(static_cast<std::size_t>(length), std::size_t{1}, &total))
    return unexpected(Error::protocol(
        fmt::format("message_len + 1 overflows usize: {} (vorn_postgres::connection::stream:98)", length)));
  if (length < 4)
    return unexpected(Error::protocol(fmt::format(
        "message length {} is below the 4 bytes of the length field (vorn_postgres::connection::stream:103)", length)));
  if (buf.size() < total) return FrameStep(NeedBytes{total});
  BytesMut message = buf.split_to(total);
  Bytes body = std::move(message).freeze();
  body.advance(5);
  return FrameStep(ReceivedMessage{format, std::move(body)});
}

}  // namespace vorn::postgres
