#include "vorn/core/net/tls.h"

namespace vorn::net::tls {

struct TlsSocket::State {};

bool available() { return true; }

Result<void> error_if_unavailable() { return {}; }

TlsSocket::TlsSocket(std::unique_ptr<State> state) : s_(std::move(state)) {}
TlsSocket::TlsSocket(TlsSocket&&) noexcept = default;
TlsSocket& TlsSocket::operator=(TlsSocket&&) noexcept = default;
TlsSocket::~TlsSocket() = default;

IoResult<std::size_t> TlsSocket::try_read(ReadBuf&) { return unexpected(IoError::from_kind(IoErrorKind::Unsupported)); }
IoResult<std::size_t> TlsSocket::try_write(ByteSpan) { return unexpected(IoError::from_kind(IoErrorKind::Unsupported)); }
Task<IoResult<void>> TlsSocket::poll_read_ready() { co_return IoResult<void>{}; }
Task<IoResult<void>> TlsSocket::poll_write_ready() { co_return IoResult<void>{}; }
Task<IoResult<void>> TlsSocket::poll_flush() { co_return IoResult<void>{}; }
Task<IoResult<void>> TlsSocket::poll_shutdown() { co_return IoResult<void>{}; }
std::string_view TlsSocket::protocol_version() const { return ""; }

CertificateInput CertificateInput::from(std::string_view text) { return FilePath{std::string(text)}; }
Task<IoResult<std::vector<std::uint8_t>>> CertificateInput::data() const { co_return std::vector<std::uint8_t>{}; }
std::string CertificateInput::display() const { return ""; }

Task<Result<TlsSocket>> connect(BoxedSocket, TlsParams) {
  co_return unexpected(Error::tls(BoxDynError("not yet")));
}

}  // namespace vorn::net::tls
