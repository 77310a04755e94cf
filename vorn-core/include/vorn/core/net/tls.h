#pragma once
// The TLS client (TLS 1.3 and 1.2 over OpenSSL): certificate inputs, the handshake parameters,
// the handshake that turns a plain socket into a TlsSocket and hands it to a continuation, and
// TlsSocket itself, a Socket. Trusted roots are the built-in public set plus an optional
// configured root; the operating system's store is never read. A TlsSocket is used by one task
// at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/core/error.h"
#include "vorn/core/net/socket.h"
#include "vorn/core/task.h"

namespace vorn::net::tls {

// Where a certificate or key comes from: PEM text given inline, or a file holding it.
class CertificateInput {
 public:
  struct InlinePem { std::vector<std::uint8_t> bytes; };
  struct FilePath { std::filesystem::path path; };

  CertificateInput(InlinePem pem) : v_(std::move(pem)) {}
  CertificateInput(FilePath file) : v_(std::move(file)) {}
  // Inline PEM when the trimmed text begins with "-----BEGIN" and ends with "-----" (the bytes
  // kept untrimmed); otherwise the untrimmed text as a path.
  static CertificateInput from(std::string_view text);

  bool is_inline() const { return std::holds_alternative<InlinePem>(v_); }
  const InlinePem* inline_pem() const { return std::get_if<InlinePem>(&v_); }
  const FilePath* file_path() const { return std::get_if<FilePath>(&v_); }

  // The PEM bytes: a copy of inline bytes, or the whole file read off the io thread.
  Task<IoResult<std::vector<std::uint8_t>>> data() const;
  // "file: {path}", or the inline text (invalid UTF-8 replaced by U+FFFD). Only ever shown for
  // root certificates: the text of a client key must never reach an error or a log.
  std::string display() const;

  friend bool operator==(const CertificateInput&, const CertificateInput&) = default;

 private:
  std::variant<InlinePem, FilePath> v_;
};

// The handshake parameters; the pointees are borrowed and must outlive the handshake.
struct TlsParams {
  // Accept any server certificate (handshake signatures are still verified).
  bool skip_cert_check = false;
  // Accept a trusted certificate whose only fault is that it does not name server_name.
  bool skip_hostname_check = false;
  // A DNS name or an IP address (an IPv6 address may be in brackets); SNI is sent for DNS names.
  std::string server_name;
  const CertificateInput* root_cert = nullptr;
  const CertificateInput* client_cert = nullptr;
  const CertificateInput* client_key = nullptr;
};

// Whether TLS support is built in: always.
bool available();
// Success when TLS support is built in, else Error::Tls.
Result<void> error_if_unavailable();

// A TLS client stream over a plain socket, the handshake complete.
class TlsSocket final : public Socket {
 public:
  struct State;
  explicit TlsSocket(std::unique_ptr<State> state);
  TlsSocket(TlsSocket&&) noexcept;
  TlsSocket& operator=(TlsSocket&&) noexcept;
  ~TlsSocket() override;

  // Decrypted bytes appended to the buffer, 0 once the peer closed the TLS session.
  IoResult<std::size_t> try_read(ReadBuf& buf) override;
  // Encrypts and queues the bytes; WouldBlock while the outgoing queue is full.
  IoResult<std::size_t> try_write(ByteSpan bytes) override;
  // Sends queued records, then waits for the transport to become readable.
  Task<IoResult<void>> poll_read_ready() override;
  // Sends queued records.
  Task<IoResult<void>> poll_write_ready() override;
  Task<IoResult<void>> poll_flush() override;
  // Queues the close alert once, sends it and shuts the transport down for writing.
  Task<IoResult<void>> poll_shutdown() override;

  // The negotiated protocol version, such as "TLSv1.3".
  std::string_view protocol_version() const;

 private:
  std::unique_ptr<State> s_;
};

// The handshake over a boxed plain socket; the socket is closed on failure. Configuration
// mistakes are Error::Configuration, what OpenSSL rejects while the configuration is built is
// Error::Tls, failures of the handshake itself (certificate rejection included) are Error::Io.
Task<Result<TlsSocket>> connect(BoxedSocket socket, TlsParams params);

// The handshake, then the continuation on the TLS stream; its Output (flattened when it is a
// Result) or the handshake's error.
template <class S, class W>
  requires std::derived_from<S, Socket> && WithSocketFor<W, TlsSocket>
Task<ConnectResult<typename W::Output>> handshake(S socket, TlsParams params, W with_socket) {
  // Named: g++ 12 may destroy a temporary argument of an awaited call twice.
  BoxedSocket plain = BoxedSocket::of(std::move(socket));
  VORN_CO_TRY(TlsSocket stream, co_await connect(std::move(plain), std::move(params)));
  co_return ConnectResultOf<typename W::Output>::flatten(
      co_await std::move(with_socket).with_socket(std::move(stream)));
}

}  // namespace vorn::net::tls
