#pragma once
// The framing layer of the version-3 frontend/backend protocol: message kinds by type byte,
// the FrontendMessage and BackendMessage interfaces, EncodeMessage (one framed frontend
// message: type byte, int32 length counting itself, body) and ReceivedMessage with its typed
// decode. Pure functions of their inputs; no state.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vorn/core/buf.h"
#include "vorn/core/bytes.h"
#include "vorn/core/error.h"
#include "vorn/core/saturating.h"
#include "vorn/postgres/io/buf_mut.h"
#include "vorn/postgres/message/data_row.h"

namespace vorn::postgres {

// The type byte of a frontend message.
enum class FrontendMessageFormat : std::uint8_t {
  Bind = 'B',
  Close = 'C',
  CopyData = 'd',
  CopyDone = 'c',
  CopyFail = 'f',
  Describe = 'D',
  Execute = 'E',
  Flush = 'H',
  Parse = 'P',
  PasswordPolymorphic = 'p',
  Query = 'Q',
  Sync = 'S',
  Terminate = 'X',
};
std::string_view debug_name(FrontendMessageFormat format);

// The kind of a backend message, in declaration order.
enum class BackendMessageFormat : std::uint8_t {
  Authentication,
  BackendKeyData,
  BindComplete,
  CloseComplete,
  CommandComplete,
  CopyData,
  CopyDone,
  CopyInResponse,
  CopyOutResponse,
  DataRow,
  EmptyQueryResponse,
  ErrorResponse,
  NoData,
  NoticeResponse,
  NotificationResponse,
  ParameterDescription,
  ParameterStatus,
  ParseComplete,
  PortalSuspended,
  ReadyForQuery,
  RowDescription,
};
std::string_view debug_name(BackendMessageFormat format);
// The kind of a type byte, or Error::Protocol "unknown message type: 'x'".
Result<BackendMessageFormat> backend_format_from_u8(std::uint8_t type);

// A frontend message body: its kind, a saturating size hint that sizes the frame's
// reservation, and the body writer. A message may also have `validate()`, run before any byte
// of the frame is written.
template <class M>
concept FrontendMessage = requires(const M& m, std::vector<std::uint8_t>& buf) {
  { M::FORMAT } -> std::convertible_to<FrontendMessageFormat>;
  { m.body_size_hint() } -> std::same_as<std::size_t>;
  { m.encode_body(buf) } -> std::same_as<Result<void>>;
};

namespace detail {
// Reserves `size` more bytes; a failure is reported, never fatal.
Result<void> reserve_for_message(std::vector<std::uint8_t>& buf, std::size_t size, FrontendMessageFormat format);
}  // namespace detail

// One frontend message as a framed ProtocolEncode value; borrows the message.
template <FrontendMessage M>
class EncodeMessage {
 public:
  explicit EncodeMessage(const M& message) : message_(&message) {}

  // Appends type byte, length and body. A failure after the type byte leaves that byte at the
  // end of `buf`; the write buffer drops bytes past its last complete message.
  Result<void> encode_with(std::vector<std::uint8_t>& buf, NoContext = {}) const {
    if constexpr (requires { { message_->validate() } -> std::same_as<Result<void>>; })
      VORN_TRY(message_->validate());
    // type byte 1 + length 4 + body
    const std::size_t size = saturating_add(message_->body_size_hint(), 5);
    VORN_TRY(detail::reserve_for_message(buf, size, M::FORMAT));
    buf.push_back(static_cast<std::uint8_t>(M::FORMAT));
    return put_length_prefixed(buf, [this](std::vector<std::uint8_t>& b) { return message_->encode_body(b); });
  }

 private:
  const M* message_;
};

// Frames `message` onto `buf`.
template <FrontendMessage M>
Result<void> encode_message(std::vector<std::uint8_t>& buf, const M& message) {
  return EncodeMessage<M>(message).encode_with(buf);
}

// A typed backend message: its kind and the decoder of its body. Kinds whose decoder lives
// outside the type (such as DataRow) specialise BackendMessageTraits instead.
template <class T>
struct BackendMessageTraits {
  static constexpr BackendMessageFormat FORMAT = T::FORMAT;
  static Result<T> decode_body(Bytes body) { return T::decode_body(std::move(body)); }
};

template <class T>
concept BackendMessage = requires(Bytes body) {
  { BackendMessageTraits<T>::FORMAT } -> std::convertible_to<BackendMessageFormat>;
  { BackendMessageTraits<T>::decode_body(std::move(body)) } -> std::same_as<Result<T>>;
};

// DataRow keeps its own decoder.
template <>
struct BackendMessageTraits<DataRow> {
  static constexpr BackendMessageFormat FORMAT = BackendMessageFormat::DataRow;
  static Result<DataRow> decode_body(Bytes body) { return DataRow::decode_body(std::move(body)); }
};

namespace detail {
Error expected_other_format(BackendMessageFormat expected, BackendMessageFormat got);
Error reading_error(BackendMessageFormat format, Error inner);
}  // namespace detail

// One backend message as read from the stream: its kind and its body (the bytes after the
// length), shared with the read buffer it was cut from.
struct ReceivedMessage {
  BackendMessageFormat format;
  Bytes contents;

  // Declared, so that a framing step builds the message in place also where a compiler lacks
  // parenthesised aggregate initialisation.
  ReceivedMessage(BackendMessageFormat f, Bytes&& c) : format(f), contents(std::move(c)) {}

  // Decodes the body as T, taking it over. A message of another kind gives "expected {}, got
  // {}"; a protocol error of the body decoder is wrapped in "(reading {})"; other errors pass.
  template <BackendMessage T>
  Result<T> decode() && {
    using Traits = BackendMessageTraits<T>;
    if (format != Traits::FORMAT) {
      contents = Bytes();
      return unexpected(detail::expected_other_format(Traits::FORMAT, format));
    }
    Result<T> decoded = Traits::decode_body(std::move(contents));
    if (!decoded) return unexpected(detail::reading_error(format, std::move(decoded).error()));
    return decoded;
  }
};

}  // namespace vorn::postgres

template <>
struct fmt::formatter<vorn::postgres::BackendMessageFormat> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(vorn::postgres::BackendMessageFormat f, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(vorn::postgres::debug_name(f), ctx);
  }
};
template <>
struct fmt::formatter<vorn::postgres::FrontendMessageFormat> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(vorn::postgres::FrontendMessageFormat f, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(vorn::postgres::debug_name(f), ctx);
  }
};
