#pragma once
// The framing step of the message stream: one backend message off the front of the received
// bytes. Pure: no I/O; the reader reads more bytes when the step asks for them.

#include <cstddef>
#include <cstdint>

#include "vorn/core/bytes.h"
#include "vorn/core/net/buffered_socket.h"
#include "vorn/postgres/message/message.h"

namespace vorn::postgres {
namespace detail {

// The framing errors, kept out of the per-message path.
[[gnu::cold, gnu::noinline]] Error length_overflows(std::uint32_t len);
[[gnu::cold, gnu::noinline]] Error length_below_4(std::uint32_t len);
[[gnu::cold, gnu::noinline]] Error length_over_limit(std::uint32_t len, std::uint32_t limit);

}  // namespace detail

// One backend message off the front of `filled` (the read buffer or a cursor over it): type
// byte 1 + length 4 (counting itself) + body; the body shares the buffer's storage. A length
// over `limit` fails at the header, so that no read is ever sized by it. A failure removes
// nothing. Inlined where messages are taken one after another: a call costs as much as the
// framing.
struct Frame {
  std::uint32_t limit;

  template <class Buffer>
  [[gnu::always_inline]] Result<net::ReadStep<ReceivedMessage>> operator()(Buffer& filled) const {
    using Step = net::ReadStep<ReceivedMessage>;
    if (filled.size() < 5) return Step::need(5);
    const BackendMessageFormat format = VORN_TRY(backend_format_from_u8(filled[0]));
    const std::uint32_t len = std::uint32_t{filled[1]} << 24 | std::uint32_t{filled[2]} << 16 |
                              std::uint32_t{filled[3]} << 8 | std::uint32_t{filled[4]};
    if constexpr (sizeof(std::size_t) <= sizeof(std::uint32_t)) {
      if (len == UINT32_MAX) return unexpected(detail::length_overflows(len));
    }
    if (len < 4) return unexpected(detail::length_below_4(len));
    if (len > limit) return unexpected(detail::length_over_limit(len, limit));
    const std::size_t total = static_cast<std::size_t>(len) + 1;
    if (filled.size() < total) return Step::need(total);
    Bytes message = split_frozen(filled, total);
    message.advance(5);
    return Step::done(format, std::move(message));
  }
};

}  // namespace vorn::postgres
