#pragma once
// A backend-style framing step for tests and benchmarks: type byte 1 + length 4 (counting
// itself) + body. Inlined where messages are taken one after another: a call costs as much as
// the framing.

#include <cstdint>
#include <limits>

#include "vorn/core/bytes.h"
#include "vorn/core/net/buffered_socket.h"

namespace vorn::testing {

struct FramedMessage {
  std::uint8_t type;
  Bytes body;
};

[[gnu::cold, gnu::noinline]] inline Error length_below_4() { return Error::protocol("message length below 4"); }

// Frames the front of a BytesMut or a BytesCursor.
struct FrameMessage {
  template <class Buffer>
  [[gnu::always_inline]] Result<net::ReadStep<FramedMessage>> operator()(Buffer& filled) const {
    if (filled.size() < 5) return net::ReadStep<FramedMessage>::need(5);
    std::uint32_t len = std::uint32_t{filled[1]} << 24 | std::uint32_t{filled[2]} << 16 |
                        std::uint32_t{filled[3]} << 8 | std::uint32_t{filled[4]};
    if (len < 4) return unexpected(length_below_4());
    std::size_t total = std::size_t{len} + 1;
    if (filled.size() < total) return net::ReadStep<FramedMessage>::need(total);
    std::uint8_t type = filled[0];
    Bytes message = split_frozen(filled, total);
    message.advance(5);
    return net::ReadStep<FramedMessage>::done(type, std::move(message));
  }
};
inline constexpr FrameMessage frame_message{};

}  // namespace vorn::testing
