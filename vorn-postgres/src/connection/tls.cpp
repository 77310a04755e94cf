/*
 * Decides whether a new connection stays plain or becomes TLS. maybe_upgrade picks a path by SSL
 * mode, asks the server through request_upgrade where the mode wants TLS, and runs the handshake
 * only after a yes. The request must be the first thing on the socket, before any startup message.
 */
#include "connection/tls.h"

#include <array>

#include <fmt/format.h>

namespace vorn::postgres {

Task<Result<bool>> request_upgrade(net::Socket& socket) {
  static constexpr std::array<std::uint8_t, 8> kSslRequest = {0x00, 0x00, 0x00, 0x08, 0x04, 0xd2, 0x16, 0x2f};
  ByteSpan rest(kSslRequest);
  while (!rest.empty()) {
    net::IoResult<std::size_t> written = co_await socket.write(rest);
    if (!written) co_return unexpected(Error(std::move(written).error()));
    // A write that takes nothing would leave `rest` unchanged and the loop spinning.
    if (*written == 0) co_return unexpected(Error(IoError::from_kind(IoErrorKind::WriteZero)));
    rest = rest.subspan(*written);
  }
  // One read of one byte; a closed connection leaves the 0.
  std::array<std::uint8_t, 1> answer = {0};
  // The one-byte buffer leaves whatever follows the answer in the socket for the handshake.
  SliceBuf buf(answer);
  net::IoResult<std::size_t> read = co_await socket.read(buf);
  if (!read) co_return unexpected(Error(std::move(read).error()));
  switch (answer[0]) {
    case 'S': co_return true;
    case 'N': co_return false;
    default:
      co_return unexpected(Error::protocol(fmt::format(
          "unexpected response from SSLRequest: 0x{:02x} (vorn_postgres::connection::tls:95)", answer[0])));
  }
}

Task<Result<net::BoxedSocket>> maybe_upgrade(net::BoxedSocket socket, const PgConnectOptions& options) {
  const PgSslMode mode = options.get_ssl_mode();
  switch (mode) {
    case PgSslMode::Disable:
    case PgSslMode::Allow: co_return socket;
    case PgSslMode::Prefer: {
      // Prefer falls back to the plain socket when TLS is unavailable or the answer is 'N'; an I/O
      // error or any other answer still fails the connect.
      if (!net::tls::available()) co_return socket;
      VORN_CO_TRY(bool accepted, co_await request_upgrade(socket));
      if (!accepted) co_return socket;
      break;
    }
    case PgSslMode::Require:
    case PgSslMode::VerifyCa:
    case PgSslMode::VerifyFull: {
      VORN_CO_CHECK(net::tls::error_if_unavailable());
      VORN_CO_TRY(bool accepted, co_await request_upgrade(socket));
      if (!accepted) co_return unexpected(Error::tls(BoxDynError("server does not support TLS")));
      break;
    }
  }
  auto pointer = [](const std::optional<CertificateInput>& input) { return input ? &*input : nullptr; };
  net::tls::TlsParams params;
  // Prefer and Require skip both checks, VerifyCa skips only the host name, and VerifyFull skips
  // neither.
  params.skip_cert_check = mode != PgSslMode::VerifyCa && mode != PgSslMode::VerifyFull;
  params.skip_hostname_check = mode != PgSslMode::VerifyFull;
  params.server_name = options.get_host();
  params.root_cert = pointer(options.get_ssl_root_cert());
  params.client_cert = pointer(options.get_ssl_client_cert());
  params.client_key = pointer(options.get_ssl_client_key());
  net::SocketIntoBox into_box;
  co_return co_await net::tls::handshake(std::move(socket), std::move(params), into_box);
}

}  // namespace vorn::postgres
