#pragma once
// A TLS server for tests and benchmarks: OpenSSL on a thread of its own, over one blocking end
// of a socket pair. It accepts one client, then answers each line with "echo: " and the line
// until the client closes, or streams a given payload.

#include <sys/socket.h>
#include <csignal>
#include <unistd.h>

#include <string>
#include <thread>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "testing/test_pki.h"

namespace vorn::testing {

struct TlsServerSpec {
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
  X509* chain = nullptr;            // an intermediate sent after the certificate
  X509* client_ca = nullptr;        // when set, a client certificate signed by it is required
  int max_version = 0;              // e.g. TLS1_2_VERSION
  std::string payload;              // when set, written after the handshake, then closed
  std::size_t payload_repeats = 1;  // times the payload is written
};

class TlsTestServer {
 public:
  // Takes over `fd`.
  TlsTestServer(TlsServerSpec spec, int fd) : spec_(std::move(spec)), fd_(fd) {
    // OpenSSL's socket BIO writes with write(2); a client that hung up must not kill the process.
    ::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this] { run(); });
  }
  ~TlsTestServer() { join(); }

  // "accepted" (with " client=CN" when a client certificate was verified), or "failed: ...".
  const std::string& join() {
    if (thread_.joinable()) thread_.join();
    return outcome_;
  }

 private:
  void run() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, spec_.cert);
    SSL_CTX_use_PrivateKey(ctx, spec_.key);
    if (spec_.chain) SSL_CTX_add1_chain_cert(ctx, spec_.chain);
    if (spec_.max_version) SSL_CTX_set_max_proto_version(ctx, spec_.max_version);
    if (spec_.client_ca) {
      X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), spec_.client_ca);
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd_);
    if (SSL_accept(ssl) != 1) {
      char buf[256];
      ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
      outcome_ = std::string("failed: ") + buf;
    } else {
      outcome_ = "accepted";
      if (X509* peer = SSL_get0_peer_certificate(ssl)) {
        char cn[128] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof cn);
        outcome_ += std::string(" client=") + cn;
      }
      serve(ssl);
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd_);
    ERR_clear_error();
  }

  void serve(SSL* ssl) {
    if (!spec_.payload.empty()) {
      for (std::size_t i = 0; i < spec_.payload_repeats; ++i) {
        std::size_t off = 0;
        while (off < spec_.payload.size()) {
          std::size_t n = 0;
          if (SSL_write_ex(ssl, spec_.payload.data() + off, spec_.payload.size() - off, &n) != 1) return;
          off += n;
        }
      }
      SSL_shutdown(ssl);
      return;
    }
    std::string line;
    char c;
    std::size_t n = 0;
    while (SSL_read_ex(ssl, &c, 1, &n) == 1) {
      if (c != '\n') {
        line.push_back(c);
        continue;
      }
      std::string reply = "echo: " + line + "\n";
      SSL_write_ex(ssl, reply.data(), reply.size(), &n);
      line.clear();
    }
    SSL_shutdown(ssl);
  }

  TlsServerSpec spec_;
  int fd_;
  std::string outcome_;
  std::thread thread_;
};

}  // namespace vorn::testing
