/*
 * Runs a TLS client connection over a boxed transport, with OpenSSL's outgoing records held in
 * memory rather than written straight out. connect gathers the certificate material, builds the
 * SSL object and drives the handshake. From then on try_read and try_write move plaintext through
 * OpenSSL, and new records collect in State::queued until complete_io sends them. An operation
 * that cannot proceed notes in State::want which direction it waits for, and the poll methods turn
 * that into a wait on the transport. A successful try_write therefore means queued, not sent, so a
 * writer has to finish with poll_flush.
 */
#include "vorn/core/net/tls.h"

#include <openssl/err.h>

#include "net/openssl.h"
#include "net/pem.h"
#include "net/tls_context.h"
#include "vorn/core/bug.h"
#include "vorn/core/runtime.h"
#include "vorn/core/utf8.h"

namespace vorn::net::tls {

namespace {

// Bytes of encrypted records queued before the record writer is told to wait.
constexpr std::size_t kMaxQueued = 64 * 1024;

enum class Want { Nothing, Read, Write };

IoError would_block() { return IoError::from_kind(IoErrorKind::WouldBlock); }

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// The connection, its transport, and the queue of encrypted records not yet written to the
// transport. OpenSSL reads the transport directly through a BIO over this state and writes its
// records into the queue.
struct TlsSocket::State {
  SslPtr ssl;
  BoxedSocket transport;
  std::vector<std::uint8_t> queued;
  std::size_t queued_sent = 0;
  bool read_pending = false;   // the last transport read would have blocked
  bool write_pending = false;  // the last transport write would have blocked
  bool handshake_done = false;
  bool close_notify_queued = false;
  Want want = Want::Nothing;   // what the last connection operation waits for
  // bio_read can hand OpenSSL nothing more than -1, so the real error is parked here until
  // failure() takes it out.
  std::optional<IoError> transport_error;

  bool has_queued() const { return queued_sent < queued.size(); }

  // Writes queued records until the queue is empty or the transport would block.
  IoResult<void> send_queued() {
    // A blocked transport also ends in success, so callers check has_queued() afterwards. With 100
    // bytes queued and 60 accepted, queued_sent becomes 60 and the next pass offers the remaining
    // 40.
    while (has_queued()) {
      IoResult<std::size_t> n =
          transport.try_write(ByteSpan(queued.data() + queued_sent, queued.size() - queued_sent));
      if (!n) {
        if (n.error().kind() != IoErrorKind::WouldBlock) return unexpected(std::move(n).error());
        write_pending = true;
        return {};
      }
      // Accepting zero bytes makes no progress; without this exit the loop would spin forever.
      if (*n == 0) return unexpected(IoError::custom(IoErrorKind::WriteZero, BoxDynError("failed to write whole buffer")));
      write_pending = false;
      queued_sent += *n;
    }
    queued.clear();
    queued_sent = 0;
    return {};
  }

  // The I/O error of a failed connection operation that returned `ret`.
  IoError failure(int ret) {
    int code = SSL_get_error(ssl.get(), ret);
    // Tested first and without clearing anything, so that complete_io can call SSL_get_error again
    // for the same `ret` and learn the direction.
    if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) return would_block();
    if (transport_error) {
      IoError e = std::move(*transport_error);
      transport_error.reset();
      ERR_clear_error();
      return e;
    }
    long verify = SSL_get_verify_result(ssl.get());
    // A rejected certificate also leaves a generic entry in OpenSSL's error queue. Looking at the
    // verify result first gives the caller the specific reason.
    if (!handshake_done && verify != X509_V_OK) {
      ERR_clear_error();
      return IoError::custom(IoErrorKind::InvalidData,
                             BoxDynError(std::string("invalid peer certificate: ") + X509_verify_cert_error_string(verify)));
    }
    unsigned long last = ERR_peek_last_error();
    // A transport that ends without close_notify can surface in two ways, as a syscall error or as
    // a queued SSL reason. Both become UnexpectedEof, so truncation stays distinct from a clean
    // end.
    if (code == SSL_ERROR_SYSCALL || (ERR_GET_LIB(last) == ERR_LIB_SSL && ERR_GET_REASON(last) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
      ERR_clear_error();
      return IoError::custom(IoErrorKind::UnexpectedEof, BoxDynError("peer closed connection without sending TLS close_notify"));
    }
    return IoError::custom(IoErrorKind::InvalidData, BoxDynError(openssl_error_text()));
  }

  // Drives the handshake while it is in progress and sends queued records; with `need` Read,
  // also waits until the transport is readable.
  Task<IoResult<void>> complete_io(Want need) {
    for (;;) {
      if (!handshake_done) {
        ERR_clear_error();
        int r = SSL_do_handshake(ssl.get());
        if (r == 1) {
          handshake_done = true;
          // Drops the wait that belonged to the handshake. The loop then just sends the last
          // handshake records and returns, instead of waiting for data the server may not send.
          need = Want::Nothing;
        } else {
          IoError e = failure(r);
          if (e.kind() != IoErrorKind::WouldBlock) co_return unexpected(std::move(e));
          need = SSL_get_error(ssl.get(), r) == SSL_ERROR_WANT_READ ? Want::Read : Want::Write;
        }
      }
      // Sending comes before waiting to read: the server answers nothing while the client's first
      // handshake message still sits in the queue.
      IoResult<void> sent = send_queued();
      if (!sent) co_return sent;
      if (has_queued()) {
        IoResult<void> ready = co_await transport.poll_write_ready();
        if (!ready) co_return ready;
        write_pending = false;
        continue;
      }
      if (need == Want::Read) {
        IoResult<void> ready = co_await transport.poll_read_ready();
        if (!ready) co_return ready;
        read_pending = false;
        if (handshake_done) co_return IoResult<void>{};
        continue;
      }
      if (handshake_done) co_return IoResult<void>{};
    }
  }
};

namespace {

using State = TlsSocket::State;

State* state_of(BIO* bio) { return static_cast<State*>(BIO_get_data(bio)); }

int bio_write(BIO* bio, const char* data, int len) {
  State* s = state_of(bio);
  BIO_clear_retry_flags(bio);
  // The limit is checked before appending, so the queue may overshoot it by one write. Full TLS
  // 1.3 records take 16406 bytes: with three pending (49218) a fourth is taken, and at 65624 the
  // fifth is refused.
  if (s->queued.size() - s->queued_sent >= kMaxQueued) {
    BIO_set_retry_write(bio);
    return -1;
  }
  s->queued.insert(s->queued.end(), data, data + len);
  return len;
}

int bio_read(BIO* bio, char* data, int len) {
  State* s = state_of(bio);
  BIO_clear_retry_flags(bio);
  SliceBuf buf(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(data), static_cast<std::size_t>(len)));
  IoResult<std::size_t> n = s->transport.try_read(buf);
  if (n) {
    s->read_pending = false;
    // A count of 0 is passed on with no retry flag set, which OpenSSL takes as the end of the
    // transport rather than as a reason to try again.
    return static_cast<int>(*n);
  }
  if (n.error().kind() == IoErrorKind::WouldBlock) {
    s->read_pending = true;
    BIO_set_retry_read(bio);
  } else {
    s->transport_error = std::move(n).error();
  }
  return -1;
}

// OpenSSL flushes after handshake messages and fails if that fails, so a flush reports success
// although the records stay queued for send_queued.
long bio_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int bio_create(BIO* bio) {
  // OpenSSL refuses reads and writes on a BIO that is not marked initialised. The State pointer is
  // attached later, in connect.
  BIO_set_init(bio, 1);
  return 1;
}

// One immutable method table for every connection.
BIO_METHOD* transport_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vorn transport");
    if (!m || !BIO_meth_set_write(m, bio_write) || !BIO_meth_set_read(m, bio_read) ||
        !BIO_meth_set_ctrl(m, bio_ctrl) || !BIO_meth_set_create(m, bio_create)) {
      bug("BIO_meth_new failed");
    }
    return m;
  }();
  return method;
}

}  // namespace

// --- CertificateInput ---

CertificateInput CertificateInput::from(std::string_view text) {
  // Trimming serves the test alone; the stored bytes or path keep their surrounding whitespace.
  // Text that begins like PEM but lacks the closing dashes is taken as a path.
  std::string_view t = trim(text);
  if (t.starts_with("-----BEGIN") && t.ends_with("-----")) {
    return InlinePem{std::vector<std::uint8_t>(text.begin(), text.end())};
  }
  return FilePath{std::filesystem::path(std::string(text))};
}

Task<IoResult<std::vector<std::uint8_t>>> CertificateInput::data() const {
  if (const InlinePem* pem = inline_pem()) co_return pem->bytes;
  std::filesystem::path path = file_path()->path;
  Expected<std::string, IoError> contents = co_await fs::read(std::move(path));
  if (!contents) co_return unexpected(std::move(contents).error());
  co_return std::vector<std::uint8_t>(contents->begin(), contents->end());
}

std::string CertificateInput::display() const {
  if (const FilePath* file = file_path()) return "file: " + utf8_lossy(file->path.native());
  // Inline text is returned whole, so a message built from this shows the complete PEM. Keep it
  // away from client keys.
  const std::vector<std::uint8_t>& bytes = inline_pem()->bytes;
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// --- availability ---

bool available() { return true; }

Result<void> error_if_unavailable() {
  if (available()) return {};
  return unexpected(
      Error::tls(BoxDynError("TLS upgrade required by connect options but Vorn was built without TLS support enabled")));
}

// --- TlsSocket ---

TlsSocket::TlsSocket(std::unique_ptr<State> state) : s_(std::move(state)) {}
// The BIO holds a raw pointer to State. Moving a socket moves just the unique_ptr, so that address
// stays valid; the moved-from socket has no State left to call into.
TlsSocket::TlsSocket(TlsSocket&&) noexcept = default;
TlsSocket& TlsSocket::operator=(TlsSocket&&) noexcept = default;
TlsSocket::~TlsSocket() = default;

IoResult<std::size_t> TlsSocket::try_read(ReadBuf& buf) {
  std::span<std::uint8_t> room = buf.chunk_mut();
  // SSL_get_error also looks at the thread's error queue, where a stale entry would make a plain
  // "would block" look like a fatal error.
  ERR_clear_error();
  std::size_t n = 0;
  int r = SSL_read_ex(s_->ssl.get(), room.data(), room.size(), &n);
  if (r == 1) {
    s_->want = Want::Nothing;
    buf.advance_mut(n);
    return n;
  }
  int code = SSL_get_error(s_->ssl.get(), r);
  // The peer's close_notify is the orderly end of the stream and reads as 0 bytes.
  if (code == SSL_ERROR_ZERO_RETURN) return std::size_t{0};
  if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
    s_->want = code == SSL_ERROR_WANT_READ ? Want::Read : Want::Write;
    return unexpected(would_block());
  }
  return unexpected(s_->failure(r));
}

IoResult<std::size_t> TlsSocket::try_write(ByteSpan bytes) {
  if (bytes.empty()) return std::size_t{0};
  ERR_clear_error();
  std::size_t n = 0;
  // With partial writes enabled, one call may take a single record of at most 16384 bytes, so `n`
  // can be less than the input. After a would-block the caller must offer the same bytes again,
  // because OpenSSL may already hold them encrypted.
  int r = SSL_write_ex(s_->ssl.get(), bytes.data(), bytes.size(), &n);
  if (r == 1) {
    s_->want = Want::Nothing;
    return n;
  }
  int code = SSL_get_error(s_->ssl.get(), r);
  if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
    s_->want = code == SSL_ERROR_WANT_READ ? Want::Read : Want::Write;
    return unexpected(would_block());
  }
  return unexpected(s_->failure(r));
}

Task<IoResult<void>> TlsSocket::poll_read_ready() {
  // Decrypted bytes are waiting. (Not SSL_has_pending: a partial record read ahead counts there,
  // and the read would block again at once.)
  if (SSL_pending(s_->ssl.get()) > 0) co_return IoResult<void>{};
  // Meant to follow a try_read that would have blocked: records read ahead but not yet decrypted
  // are invisible to SSL_pending, and waiting on the transport could then stall. A read held up by
  // a full queue needs sending, not reading.
  co_return co_await s_->complete_io(s_->want == Want::Write ? Want::Write : Want::Read);
}

Task<IoResult<void>> TlsSocket::poll_write_ready() {
  // A write can be waiting for incoming protocol data, in which case it is the transport's
  // readability that matters.
  co_return co_await s_->complete_io(s_->want == Want::Read ? Want::Read : Want::Write);
}

Task<IoResult<void>> TlsSocket::poll_flush() { return s_->complete_io(Want::Nothing); }

Task<IoResult<void>> TlsSocket::poll_shutdown() {
  if (!s_->close_notify_queued) {
    ERR_clear_error();
    // The alert goes through bio_write into the queue, and complete_io below sends it. The peer's
    // own close_notify is not awaited.
    SSL_shutdown(s_->ssl.get());
    ERR_clear_error();
    s_->close_notify_queued = true;
  }
  IoResult<void> sent = co_await s_->complete_io(Want::Nothing);
  if (!sent) co_return sent;
  (void)co_await s_->transport.poll_shutdown();
  co_return IoResult<void>{};
}

std::string_view TlsSocket::protocol_version() const { return SSL_get_version(s_->ssl.get()); }

// --- the handshake ---

Task<Result<TlsSocket>> connect(BoxedSocket socket, TlsParams params) {
  // True when exactly one of the two is given. It runs before any file is read or the socket is
  // used.
  if ((params.client_cert == nullptr) != (params.client_key == nullptr)) {
    co_return unexpected(Error::config(BoxDynError("user auth key and certs must be given together")));
  }
  ClientMaterial material;
  if (params.client_cert) {
    VORN_CO_TRY(std::vector<std::uint8_t> cert_pem, co_await params.client_cert->data());
    VORN_CO_TRY(material.client_chain, certs_from_pem(ByteSpan(cert_pem.data(), cert_pem.size())));
    VORN_CO_TRY(std::vector<std::uint8_t> key_pem, co_await params.client_key->data());
    Result<EvpPkeyPtr> key = private_key_from_pem(ByteSpan(key_pem.data(), key_pem.size()));
    // Wipes this copy of the key text before the result is examined, so the failure path is
    // covered too.
    OPENSSL_cleanse(key_pem.data(), key_pem.size());
    if (!key) co_return unexpected(std::move(key).error());
    material.client_key = std::move(*key);
  }
  // With skip_cert_check the root file is not even opened, so an unreadable one cannot fail the
  // connect.
  if (!params.skip_cert_check && params.root_cert) {
    VORN_CO_TRY(material.root_pem, co_await params.root_cert->data());
  }
  VORN_CO_TRY(SslCtxPtr ctx, make_client_context(params, std::move(material)));

  auto state = std::make_unique<State>();
  state->ssl.reset(SSL_new(ctx.get()));
  if (!state->ssl) co_return unexpected(Error::tls(BoxDynError(openssl_error_text())));
  VORN_CO_CHECK(set_server_name(state->ssl.get(), params));
  BIO* bio = BIO_new(transport_method());
  if (!bio) co_return unexpected(Error::tls(BoxDynError(openssl_error_text())));
  BIO_set_data(bio, state.get());
  // Passing the same BIO for both directions hands over its one reference, and the SSL object
  // frees it from here on.
  SSL_set_bio(state->ssl.get(), bio, bio);
  SSL_set_connect_state(state->ssl.get());
  // Has to be in place before complete_io, whose first handshake step may already read through the
  // BIO.
  state->transport = std::move(socket);

  IoResult<void> done = co_await state->complete_io(Want::Nothing);
  if (!done) co_return unexpected(Error(std::move(done).error()));
  co_return TlsSocket(std::move(state));
}

}  // namespace vorn::net::tls
