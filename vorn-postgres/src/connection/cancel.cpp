/*
 * Sends a PostgreSQL cancel request over a fresh socket, apart from the session it concerns.
 * CancelTarget::of copies address and time limit out of the connect options; send_cancel_request
 * encodes the 16 bytes and hands them to cancel, which opens the socket, writes and then drains
 * it, under a deadline when the limit is positive.
 */
#include "connection/cancel.h"

#include <array>
#include <filesystem>

#include "vorn/core/net/deadline.h"
#include "vorn/core/net/socket.h"

namespace vorn::postgres {
namespace {

Task<Result<net::BoxedSocket>> open(const CancelTarget& target) {
  net::SocketIntoBox into_box;
  if (target.socket_path) co_return co_await net::connect_uds(std::filesystem::path(*target.socket_path), into_box);
  co_return co_await net::connect_tcp(target.host, target.port, into_box);
}

Task<Result<void>> cancel(const CancelTarget& target, std::array<std::uint8_t, 16> request) {
  VORN_CO_TRY(net::BoxedSocket socket, co_await open(target));
  net::IoResult<void> written = co_await net::write_all(socket, ByteSpan(request));
  if (!written) co_return unexpected(Error(std::move(written).error()));
  // The server sends nothing; a peer that does is not read on for long.
  std::array<std::uint8_t, 64> sink{};
  // At most four reads of up to 64 bytes, so 256 bytes in all. A read error or end of stream just
  // ends the loop: the request is already written, and that alone decides success.
  for (int reads = 0; reads < 4; ++reads) {
    SliceBuf buf(sink);
    net::IoResult<std::size_t> read = co_await socket.read(buf);
    if (!read || *read == 0) break;
  }
  co_return Result<void>{};
}

}  // namespace

CancelTarget CancelTarget::of(const PgConnectOptions& options) {
  CancelTarget target;
  target.socket_path = options.fetch_socket();
  target.host = options.get_host();
  target.port = options.get_port();
  target.limit = options.get_connect_timeout().value_or(std::chrono::milliseconds(0));
  // An absent or zero connect timeout falls back to the describe bound; if that is not positive
  // either, send_cancel_request sets no deadline.
  if (target.limit.count() <= 0) target.limit = options.get_describe_timeout();
  return target;
}

Task<Result<void>> send_cancel_request(const CancelTarget& target, std::uint32_t process_id, std::uint32_t secret_key) {
  std::array<std::uint8_t, 16> request{};
  std::size_t at = 0;
  // Big-endian, high byte first: process id 42 becomes 00 00 00 2A. Four words of four bytes fill
  // the array exactly.
  for (std::uint32_t word : {16u, 80877102u, process_id, secret_key})
    for (int shift : {24, 16, 8, 0}) request[at++] = static_cast<std::uint8_t>(word >> shift);
  if (target.limit.count() <= 0) co_return co_await cancel(target, request);
  net::Deadline deadline(target.limit);
  Result<void> sent = co_await net::run_until(deadline, cancel(target, request));
  // A failure before the deadline keeps its own error.
  if (!sent && deadline.expired()) co_return unexpected(Error(IoError::from_kind(IoErrorKind::TimedOut)));
  co_return sent;
}

}  // namespace vorn::postgres
