#pragma once
// PgStream: the message stream of one session over a buffered socket. It cuts the received
// bytes into backend messages, absorbs notices and parameter reports, turns an ErrorResponse
// into Error::Database and writes frontend messages. A stream whose framing or I/O failed is
// marked broken for good. Used by one task at a time.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/core/net/buffered_socket.h"
#include "vorn/core/task.h"
#include "vorn/postgres/message/message.h"
#include "vorn/postgres/options.h"

namespace vorn::postgres {

// The longest backend message a session takes (the server's own limit on a message is 1 GiB),
// and the longest during startup and authentication. The length field counts itself and the body.
inline constexpr std::uint32_t kMaxMessageLength = std::uint32_t{1} << 30;
inline constexpr std::uint32_t kMaxStartupMessageLength = std::uint32_t{64} << 10;
// The server parameters a stream keeps (the server reports about fifteen), and the bytes of their
// names and values together.
inline constexpr std::size_t kMaxServerParams = 256;
inline constexpr std::size_t kMaxServerParamBytes = std::size_t{64} << 10;

// The server version from a "server_version" text: 16.4 -> 160004, 9.6.24 -> 90624.
std::optional<std::uint32_t> parse_server_version(std::string_view text);

class PgStream {
 public:
  explicit PgStream(net::BufferedSocket socket) : socket_(std::move(socket)) {}

  // A Unix socket when the options name one, else TCP; then the TLS upgrade.
  static Task<Result<PgStream>> connect(const PgConnectOptions& options);

  // Encodes the message at the end of the write buffer; nothing of a failed message is kept.
  template <FrontendMessage M>
  Result<void> write_message(const M& message) {
    return socket_.write(EncodeMessage<M>(message));
  }
  // write_message, then a flush.
  template <FrontendMessage M>
  Task<Result<void>> send(const M& message) {
    VORN_CO_CHECK(write_message(message));
    co_return co_await flush();
  }
  // Flushes the write buffer; an I/O error marks the stream broken.
  Task<Result<void>> flush();

  // Exactly one whole message, of any kind.
  Task<Result<ReceivedMessage>> recv_unchecked();
  // The next message the caller must see: notices are logged and parameter reports recorded
  // on the way; an ErrorResponse is Error::Database. Messages already received are taken
  // without a suspension; the socket is awaited only when the buffer runs dry.
  Task<Result<ReceivedMessage>> recv();
  // recv on what is already received, without reading: the next message the caller must see,
  // or none when the buffer ran dry first. A reader of many messages takes them with this and
  // awaits recv only for none.
  Result<std::optional<ReceivedMessage>> try_recv();
  template <BackendMessage T>
  Task<Result<T>> recv_expect() {
    VORN_CO_TRY(ReceivedMessage message, co_await recv());
    co_return std::move(message).decode<T>();
  }

  // A message whose length field exceeds this fails as soon as its header is in, before its body
  // is read; kMaxMessageLength unless set.
  void set_max_message_length(std::uint32_t length) { max_message_length_ = length; }
  std::uint32_t max_message_length() const { return max_message_length_; }

  net::BufferedSocket& socket() { return socket_; }
  const std::map<std::string, std::string, std::less<>>& server_params() const { return server_params_; }
  std::optional<std::uint32_t> version_number() const { return version_number_; }

  // Whether the stream can no longer be trusted (I/O failure, undecodable framing, protocol
  // desynchronisation); its owner should drop the session.
  bool is_broken() const { return broken_; }
  void mark_broken() { broken_ = true; }

 private:
  // What recv does with a message on the way: logs a notice or records a parameter report
  // (false), turns an ErrorResponse into its error, else answers true: the caller sees it.
  [[gnu::noinline]] Result<bool> absorb(ReceivedMessage& message);
  // Stores a reported parameter; past the bounds on their number and size, a protocol error.
  Result<void> record_param(std::string name, std::string value);
  // Whether absorb may keep the message from the caller or turn it into an error.
  static bool absorbs(BackendMessageFormat format) {
    return format == BackendMessageFormat::ErrorResponse || format == BackendMessageFormat::NoticeResponse ||
           format == BackendMessageFormat::ParameterStatus;
  }

  net::BufferedSocket socket_;
  std::map<std::string, std::string, std::less<>> server_params_;
  // The bytes of the names and values in server_params_.
  std::size_t server_param_bytes_ = 0;
  std::optional<std::uint32_t> version_number_;
  std::uint32_t max_message_length_ = kMaxMessageLength;
  bool broken_ = false;
};

}  // namespace vorn::postgres
