#pragma once
// The framing step over received bytes: one backend message is a type byte, a uint32 length
// that counts itself and the body, then the body. Pure: no I/O; the caller reads more bytes
// when the step asks for them.

#include <cstddef>
#include <variant>

#include "vorn/core/bytes.h"
#include "vorn/postgres/message/message.h"

namespace vorn::postgres {

// The step needs this many bytes buffered in all before it can go on.
struct NeedBytes {
  std::size_t total;
};

using FrameStep = std::variant<ReceivedMessage, NeedBytes>;

// Cuts one complete message from the front of `buf` (its body shares the storage), or names
// how many bytes are needed. An unknown type byte or a length below 4 fails and removes
// nothing. Only the five header bytes are examined until the whole message is buffered.
Result<FrameStep> split_backend_message(BytesMut& buf);

}  // namespace vorn::postgres
