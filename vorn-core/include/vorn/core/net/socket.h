#pragma once
// Socket: the non-blocking byte-stream interface of the network stack (plain TCP and Unix-domain
// streams, TLS streams, boxed sockets), the awaitable read/write/flush built on it, and the
// connect entry points that hand a fresh stream to a WithSocket continuation. A socket is used by
// one task at a time, on the thread of the io_context that runs the task; it may move between
// threads while idle.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>

#include "vorn/core/bytes.h"
#include "vorn/core/error.h"
#include "vorn/core/io_error.h"
#include "vorn/core/runtime.h"
#include "vorn/core/task.h"

namespace vorn::net {

template <class T>
using IoResult = Expected<T, IoError>;

class Socket {
 public:
  virtual ~Socket() = default;

  // Reads what is available now into `buf`, appending after its content: the count read (0 at end
  // of stream), or an error of kind WouldBlock when nothing is available yet.
  virtual IoResult<std::size_t> try_read(ReadBuf& buf) = 0;
  // Writes as much of `bytes` as can be written now: the count, or WouldBlock.
  virtual IoResult<std::size_t> try_write(ByteSpan bytes) = 0;
  // Completes when the stream may have become readable (or writable), or with the error that
  // stopped the wait.
  virtual Task<IoResult<void>> poll_read_ready() = 0;
  virtual Task<IoResult<void>> poll_write_ready() = 0;
  // Pushes out what the socket buffers itself; a plain stream buffers nothing.
  virtual Task<IoResult<void>> poll_flush();
  // Shuts the stream down for writing.
  virtual Task<IoResult<void>> poll_shutdown() = 0;

  // try_read, waiting for readiness while it would block. A buffer without room completes
  // with 0 without touching the socket. WouldBlock never leaves this operation.
  Task<IoResult<std::size_t>> read(ReadBuf& buf);
  // One successful try_write, possibly short, waiting for readiness while it would block. An
  // empty range completes with 0 without touching the socket.
  Task<IoResult<std::size_t>> write(ByteSpan bytes);
  Task<IoResult<void>> flush() { return poll_flush(); }
  Task<IoResult<void>> shutdown() { return poll_shutdown(); }

 protected:
  Socket() = default;
  Socket(const Socket&) = default;
  Socket& operator=(const Socket&) = default;
};

// An owning handle to a socket of any concrete type, itself a Socket that forwards every
// operation. Destroying it closes the connection.
class BoxedSocket final : public Socket {
 public:
  BoxedSocket() = default;
  explicit BoxedSocket(std::unique_ptr<Socket> socket) : s_(std::move(socket)) {}
  BoxedSocket(BoxedSocket&&) noexcept = default;
  BoxedSocket& operator=(BoxedSocket&&) noexcept = default;

  // Moves a concrete socket to the heap; a BoxedSocket is taken over as it is.
  template <class S>
    requires std::derived_from<std::remove_cvref_t<S>, Socket> && (!std::is_lvalue_reference_v<S>)
  static BoxedSocket of(S&& socket) {
    if constexpr (std::is_same_v<std::remove_cvref_t<S>, BoxedSocket>) {
      return std::move(socket);
    } else {
      return BoxedSocket(std::make_unique<std::remove_cvref_t<S>>(std::move(socket)));
    }
  }

  explicit operator bool() const { return s_ != nullptr; }
  Socket* get() const { return s_.get(); }

  IoResult<std::size_t> try_read(ReadBuf& buf) override { return s_->try_read(buf); }
  IoResult<std::size_t> try_write(ByteSpan bytes) override { return s_->try_write(bytes); }
  Task<IoResult<void>> poll_read_ready() override { return s_->poll_read_ready(); }
  Task<IoResult<void>> poll_write_ready() override { return s_->poll_write_ready(); }
  Task<IoResult<void>> poll_flush() override { return s_->poll_flush(); }
  Task<IoResult<void>> poll_shutdown() override { return s_->poll_shutdown(); }

 private:
  std::unique_ptr<Socket> s_;
};

// A plain stream over an asio stream socket (TCP or Unix-domain), in non-blocking mode.
template <class Protocol>
class StreamSocket final : public Socket {
 public:
  using native_type = typename Protocol::socket;

  // Takes over a connected asio socket and switches it to non-blocking mode.
  explicit StreamSocket(native_type socket);
  StreamSocket(StreamSocket&&) noexcept = default;
  StreamSocket& operator=(StreamSocket&&) noexcept = default;

  native_type& native() { return socket_; }

  IoResult<std::size_t> try_read(ReadBuf& buf) override;
  IoResult<std::size_t> try_write(ByteSpan bytes) override;
  Task<IoResult<void>> poll_read_ready() override;
  Task<IoResult<void>> poll_write_ready() override;
  Task<IoResult<void>> poll_shutdown() override;

 private:
  native_type socket_;
};

using TcpStream = StreamSocket<asio::ip::tcp>;
using UnixStream = StreamSocket<asio::local::stream_protocol>;
extern template class StreamSocket<asio::ip::tcp>;
extern template class StreamSocket<asio::local::stream_protocol>;

// The continuation that receives a freshly connected stream of type S: an `Output` type and
// `std::move(w).with_socket(S)`, which consumes both. A continuation that can fail makes its
// Output a Result.
template <class W, class S>
concept WithSocketFor = std::derived_from<S, Socket> && requires(W w, S s) {
  typename W::Output;
  { std::move(w).with_socket(std::move(s)) } -> std::same_as<Task<typename W::Output>>;
};

// Boxes the socket it is given; completes at once.
struct SocketIntoBox {
  using Output = BoxedSocket;
  template <class S>
    requires std::derived_from<S, Socket>
  Task<BoxedSocket> with_socket(S socket) && {
    co_return BoxedSocket::of(std::move(socket));
  }
};

// The result of a connect whose continuation yields `Output`: Result<Output>, flattened when
// Output is itself a Result, so that a failed continuation is a failed connect.
template <class Output>
struct ConnectResultOf {
  using type = Result<Output>;
  static type flatten(Output output) { return type(std::move(output)); }
};
template <class T>
struct ConnectResultOf<Result<T>> {
  using type = Result<T>;
  static type flatten(Result<T> output) { return output; }
};
template <class Output>
using ConnectResult = typename ConnectResultOf<Output>::type;

// Writes all of `bytes`, waiting for readiness as needed; a socket that accepts 0 bytes fails
// with WriteZero.
Task<IoResult<void>> write_all(Socket& socket, ByteSpan bytes);

// The host with every leading and trailing '[' and ']' removed ("[::1]" -> "::1").
std::string_view strip_brackets(std::string_view host);

// Resolves the host (brackets already stripped), connects to the first address that accepts,
// and switches no-delay on. Failures are Error::Io.
Task<Result<TcpStream>> open_tcp(std::string host, std::uint16_t port);
// Connects a Unix-domain stream to the path. Failures are Error::Io.
Task<Result<UnixStream>> open_uds(std::filesystem::path path);

// Connects to (host, port) and runs the continuation on the stream; the continuation is not
// run when resolving or connecting fails. REQUIRES: awaited inside the runtime (rt::block_on).
template <class W>
  requires WithSocketFor<W, TcpStream>
Task<ConnectResult<typename W::Output>> connect_tcp(std::string host, std::uint16_t port, W with_socket) {
  if (!rt::available()) rt::missing_rt(std::move(host), port, std::move(with_socket));
  // Arguments of awaited calls are named: g++ 12 may destroy temporaries there twice.
  std::string bare(strip_brackets(host));
  VORN_CO_TRY(TcpStream stream, co_await open_tcp(std::move(bare), port));
  co_return ConnectResultOf<typename W::Output>::flatten(
      co_await std::move(with_socket).with_socket(std::move(stream)));
}

template <class W>
  requires WithSocketFor<W, UnixStream>
Task<ConnectResult<typename W::Output>> connect_uds(std::filesystem::path path, W with_socket) {
  if (!rt::available()) rt::missing_rt(std::move(path), std::move(with_socket));
  VORN_CO_TRY(UnixStream stream, co_await open_uds(std::move(path)));
  co_return ConnectResultOf<typename W::Output>::flatten(
      co_await std::move(with_socket).with_socket(std::move(stream)));
}

}  // namespace vorn::net
