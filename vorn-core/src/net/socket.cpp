/*
 * Reads and writes stream sockets from coroutines and opens TCP and Unix connections. read() and
 * write() first try the operation without waiting; only on WouldBlock do they suspend until the
 * socket is ready, and then they try again. Errors from the socket calls pass through
 * io_error_from and come back as values. The readiness waits look at the task's cancellation state
 * before they suspend, so a task cancelled earlier does not begin a new wait.
 */
#include "vorn/core/net/socket.h"

#include <asio/cancellation_state.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/connect.hpp>
#include <asio/error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "net/asio_error.h"

namespace vorn::net {

namespace {

// Makes an awaited operation hand back its error code in a tuple instead of throwing it.
constexpr auto kAwait = asio::experimental::as_tuple(asio::use_awaitable);

bool would_block(const IoResult<std::size_t>& r) {
  return !r && r.error().kind() == IoErrorKind::WouldBlock;
}

IoResult<void> wait_result(const asio::error_code& ec) {
  if (ec) return unexpected(io_error_from(ec));
  return {};
}

// A task cancelled (its deadline passed) while it waited on something that does not end at a
// cancellation, such as a name lookup, ends each wait it begins afterwards at once, as the one in
// progress would have ended.
bool cancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

IoError aborted() { return io_error_from(asio::error::operation_aborted); }

}  // namespace

IoError io_error_from(const asio::error_code& ec) {
  // System codes are errno values and keep their number, so a refused connection still displays
  // its os error; the categories below have numbers of their own and keep only kind or text.
  if (ec.category() == asio::system_category()) return IoError::from_errno(ec.value());
  if (ec == asio::error::eof) return IoError::from_kind(IoErrorKind::UnexpectedEof);
  if (ec.category() == asio::error::get_netdb_category() || ec.category() == asio::error::get_addrinfo_category()) {
    return IoError::custom(IoErrorKind::Uncategorized,
                           BoxDynError("failed to lookup address information: " + ec.message()));
  }
  return IoError::custom(IoErrorKind::Other, BoxDynError(ec.message()));
}

// Completes at once, since nothing is buffered at this level.
Task<IoResult<void>> Socket::poll_flush() { co_return IoResult<void>{}; }

Task<IoResult<std::size_t>> Socket::read(ReadBuf& buf) {
  for (;;) {
    // A full buffer gives 0, the same answer as end of stream, so a caller must leave room to tell
    // the two apart.
    if (buf.remaining_mut() == 0) co_return std::size_t{0};
    IoResult<std::size_t> n = try_read(buf);
    if (!would_block(n)) co_return n;
    // Readiness is only a hint: the next try can report WouldBlock again, which is why this is a
    // loop.
    IoResult<void> ready = co_await poll_read_ready();
    if (!ready) co_return unexpected(std::move(ready).error());
  }
}

Task<IoResult<std::size_t>> Socket::write(ByteSpan bytes) {
  for (;;) {
    if (bytes.empty()) co_return std::size_t{0};
    IoResult<std::size_t> n = try_write(bytes);
    if (!would_block(n)) co_return n;
    IoResult<void> ready = co_await poll_write_ready();
    if (!ready) co_return unexpected(std::move(ready).error());
  }
}

// After an error the peer may already hold a first part of the bytes; how much is not reported.
Task<IoResult<void>> write_all(Socket& socket, ByteSpan bytes) {
  while (!bytes.empty()) {
    IoResult<std::size_t> written = co_await socket.write(bytes);
    if (!written) co_return unexpected(std::move(written).error());
    // Without this test a socket that keeps accepting 0 bytes would hold the loop forever.
    if (*written == 0)
      co_return unexpected(IoError::custom(IoErrorKind::WriteZero, BoxDynError("failed to write whole buffer")));
    // A write may take less than it was offered: of 10 bytes with 4 written, the next round offers
    // the last 6.
    bytes = bytes.subspan(*written);
  }
  co_return IoResult<void>{};
}

template <class Protocol>
StreamSocket<Protocol>::StreamSocket(native_type socket) : socket_(std::move(socket)) {
  asio::error_code ec;
  // try_read and try_write count on this mode: a blocking socket would stall the thread instead of
  // reporting WouldBlock.
  socket_.non_blocking(true, ec);
}

template <class Protocol>
IoResult<std::size_t> StreamSocket<Protocol>::try_read(ReadBuf& buf) {
  std::span<std::uint8_t> room = buf.chunk_mut();
  for (;;) {
    asio::error_code ec;
    std::size_t n = socket_.read_some(asio::buffer(room.data(), room.size()), ec);
    // A signal broke off the call before any byte moved, so it is repeated.
    if (ec == asio::error::interrupted) continue;
    // End of stream is a successful read of 0 here; passed to io_error_from it would become
    // UnexpectedEof.
    if (ec == asio::error::eof) return std::size_t{0};
    if (ec) return unexpected(io_error_from(ec));
    buf.advance_mut(n);
    return n;
  }
}

template <class Protocol>
IoResult<std::size_t> StreamSocket<Protocol>::try_write(ByteSpan bytes) {
  for (;;) {
    asio::error_code ec;
    std::size_t n = socket_.write_some(asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec == asio::error::interrupted) continue;
    if (ec) return unexpected(io_error_from(ec));
    return n;
  }
}

template <class Protocol>
Task<IoResult<void>> StreamSocket<Protocol>::poll_read_ready() {
  // The wait below reacts to a signal emitted while it is pending; one emitted before shows only
  // in this state.
  if (cancelled(co_await asio::this_coro::cancellation_state)) co_return unexpected(aborted());
  auto [ec] = co_await socket_.async_wait(asio::socket_base::wait_read, kAwait);
  co_return wait_result(ec);
}

template <class Protocol>
Task<IoResult<void>> StreamSocket<Protocol>::poll_write_ready() {
  if (cancelled(co_await asio::this_coro::cancellation_state)) co_return unexpected(aborted());
  auto [ec] = co_await socket_.async_wait(asio::socket_base::wait_write, kAwait);
  co_return wait_result(ec);
}

template <class Protocol>
Task<IoResult<void>> StreamSocket<Protocol>::poll_shutdown() {
  asio::error_code ec;
  // Closes the sending half alone: the peer sees EOF, while this end can still read.
  socket_.shutdown(asio::socket_base::shutdown_send, ec);
  co_return wait_result(ec);
}

// The template members are defined in this source file, so other sources can link only against the
// instantiations named here.
template class StreamSocket<asio::ip::tcp>;
template class StreamSocket<asio::local::stream_protocol>;

// Brackets need not match: "][x[]" gives "x", while "a[b]c" stays whole. The result points into
// the caller's characters.
std::string_view strip_brackets(std::string_view host) {
  auto is_bracket = [](char c) { return c == '[' || c == ']'; };
  while (!host.empty() && is_bracket(host.front())) host.remove_prefix(1);
  while (!host.empty() && is_bracket(host.back())) host.remove_suffix(1);
  return host;
}

// The host is taken by value because the coroutine still needs it after suspending, when a
// caller's string could be gone.
Task<Result<TcpStream>> open_tcp(std::string host, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(executor);
  auto [resolve_ec, endpoints] = co_await resolver.async_resolve(
      host, std::to_string(port), asio::ip::resolver_base::numeric_service, kAwait);
  if (resolve_ec) co_return unexpected(Error(io_error_from(resolve_ec)));
  if (cancelled(co_await asio::this_coro::cancellation_state)) co_return unexpected(Error(aborted()));
  asio::ip::tcp::socket socket(executor);
  // Tries the resolved addresses in turn until one connects, so a name with an unreachable first
  // address can still succeed.
  auto [connect_ec, endpoint] = co_await asio::async_connect(socket, endpoints, kAwait);
  (void)endpoint;
  if (connect_ec) co_return unexpected(Error(io_error_from(connect_ec)));
  asio::error_code ec;
  // Sends small writes at once instead of holding them back until earlier data is acknowledged.
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
  if (ec) co_return unexpected(Error(io_error_from(ec)));
  co_return TcpStream(std::move(socket));
}

Task<Result<UnixStream>> open_uds(std::filesystem::path path) {
  auto executor = co_await asio::this_coro::executor;
  asio::local::stream_protocol::socket socket(executor);
  asio::local::stream_protocol::endpoint endpoint;
  asio::error_code endpoint_error;
  // The endpoint constructor reports a bad path by throwing; the code is kept so that this failure
  // too is returned as a value.
  try {
    endpoint = asio::local::stream_protocol::endpoint(path.string());
  } catch (const asio::system_error& e) {  // a path too long for sockaddr_un
    endpoint_error = e.code();
  }
  if (endpoint_error) co_return unexpected(Error(io_error_from(endpoint_error)));
  auto [ec] = co_await socket.async_connect(endpoint, kAwait);
  if (ec) co_return unexpected(Error(io_error_from(ec)));
  co_return UnixStream(std::move(socket));
}

}  // namespace vorn::net
