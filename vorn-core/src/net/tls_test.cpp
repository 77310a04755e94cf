/*
 * Exercises the TLS client against a real TLS server on the other end of a local socket, plus
 * failures that must occur before the socket is used. Most handshake cases go through talk(),
 * which connects a TlsTestServer to exchange() and returns both sides' views as an Outcome. The
 * certificates come from one shared Pki, and describe() flattens a result into text that the case
 * tables match by substring. Configuration failures use a scripted socket instead and check that
 * nothing was written to it.
 */
#include "vorn/core/net/tls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <asio/this_coro.hpp>

#include "net/tls_context.h"
#include "vorn/core/runtime.h"
#include "testing/scripted_socket.h"
#include "testing/test_pki.h"
#include "testing/tls_server.h"
#include "vorn/core/net/buffered_socket.h"

namespace vorn::net::tls {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vorn::testing::Cert;
using vorn::testing::CertSpec;
using vorn::testing::Key;
using vorn::testing::KeyForm;
using vorn::testing::TlsServerSpec;
using vorn::testing::TlsTestServer;
using vorn::testing::cert_pem;
using vorn::testing::ec_key;
using vorn::testing::key_pem;
using vorn::testing::make_cert;

// A throwaway CA with the certificates the cases need, made once.
struct Pki {
  // Members are initialised in declaration order, so a CA and its key must stay above the
  // certificates they sign.
  Key ca_key = ec_key();
  Cert ca = make_cert({.common_name = "vorn test CA", .is_ca = true}, ca_key.get());
  Key other_ca_key = ec_key();
  Cert other_ca = make_cert({.common_name = "untrusted CA", .is_ca = true}, other_ca_key.get());

  // Shared by the server certificates below, so a case can swap the certificate and keep the same
  // key.
  Key server_key = ec_key();
  // The IP entries are needed by the address-literal cases; a DNS entry does not match an address.
  Cert good = make_cert({.common_name = "localhost", .alt_names = {"DNS:localhost", "IP:127.0.0.1", "IP:::1"}},
                        server_key.get(), ca.get(), ca_key.get());
  Cert wrong_name = make_cert({.common_name = "db.example", .alt_names = {"DNS:db.example"}}, server_key.get(),
                              ca.get(), ca_key.get());
  // The validity window runs from -172800 to -86400, entirely in the past. The name and issuer are
  // good, so age is the single fault.
  Cert expired = make_cert({.common_name = "localhost", .alt_names = {"DNS:localhost"}, .valid_from = -86400 * 2,
                            .valid_until = -86400},
                           server_key.get(), ca.get(), ca_key.get());
  // No issuer is passed, so it is signed with its own key.
  Cert self_signed = make_cert({.common_name = "localhost", .alt_names = {"DNS:localhost"}}, server_key.get());
  // Issued by other_ca, which no case configures as a root, so the chain cannot be completed.
  Cert untrusted = make_cert({.common_name = "localhost", .alt_names = {"DNS:localhost"}}, server_key.get(),
                             other_ca.get(), other_ca_key.get());

  Key rsa_client_key = vorn::testing::rsa_key();
  Key ec_client_key = ec_key();
  Cert rsa_client = make_cert({.common_name = "rsa-client"}, rsa_client_key.get(), ca.get(), ca_key.get());
  Cert ec_client = make_cert({.common_name = "ec-client"}, ec_client_key.get(), ca.get(), ca_key.get());

  // Held here because TlsParams stores a pointer to it, which has to stay valid throughout a
  // handshake.
  CertificateInput ca_input = CertificateInput::from(cert_pem(ca.get()));
};

Pki& pki() {
  // Created on first use and never deleted, so the raw pointers the cases take from it stay valid
  // until the process ends.
  static Pki* p = new Pki;
  return *p;
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// A line message and the framing step that cuts a reply line.
struct Line {
  std::string text;
  Result<void> encode_with(std::vector<std::uint8_t>& buf, NoContext) const {
    buf.insert(buf.end(), text.begin(), text.end());
    buf.push_back('\n');
    return {};
  }
};

Result<ReadStep<std::string>> cut_line(BytesMut& filled) {
  // For "echo: hello\n" the newline is at index 11: twelve bytes leave the buffer and the eleven
  // before the newline are returned. Without a newline it asks for one byte more than it has, so
  // five bytes yield a need of 6.
  for (std::size_t i = 0; i < filled.size(); ++i) {
    if (filled[i] == '\n') {
      BytesMut line = filled.split_to(i + 1);
      return ReadStep<std::string>::done(std::string(reinterpret_cast<const char*>(line.data()), i));
    }
  }
  return ReadStep<std::string>::need(filled.size() + 1);
}

Task<UnixStream> adopt(int fd) {
  // Takes the executor of the running coroutine, so this has to be awaited inside the runtime. The
  // new socket then owns `fd`.
  auto executor = co_await asio::this_coro::executor;
  co_return UnixStream(asio::local::stream_protocol::socket(executor, asio::local::stream_protocol(), fd));
}

// Handshake over `fd`, then one line exchanged, then a shutdown (twice: the second only finishes).
Task<Result<std::string>> exchange(int fd, TlsParams params, std::string line) {
  UnixStream plain = co_await adopt(fd);
  SocketIntoBox into_box;
  VORN_CO_TRY(BoxedSocket tls, co_await handshake(std::move(plain), params, into_box));
  // Read before `tls` is moved into the BufferedSocket. The cast relies on the box holding a
  // TlsSocket, which holds when the upgrade has succeeded.
  std::string version(static_cast<TlsSocket*>(tls.get())->protocol_version());
  BufferedSocket socket(std::move(tls));
  VORN_CO_CHECK(socket.write(Line{std::move(line)}));
  // try_write leaves records in the queue, so without a flush the server might never see the line
  // and the read below would wait forever.
  IoResult<void> flushed = co_await socket.flush();
  if (!flushed) co_return unexpected(Error(std::move(flushed).error()));
  VORN_CO_TRY(std::string reply, co_await socket.try_read(cut_line));
  // The second round finds close_notify_queued set, so it must succeed without producing another
  // alert.
  for (int i = 0; i < 2; ++i) {
    IoResult<void> shut = co_await socket.shutdown();
    if (!shut) co_return unexpected(Error(std::move(shut).error()));
  }
  // Puts reply and protocol in one string, for example "echo: hello over TLSv1.3", so a single
  // comparison covers both.
  co_return reply + " over " + version;
}

// What both ends report about one connection. The server's text is "accepted", optionally followed
// by the client certificate's name, or starts with "failed: ".
struct Outcome {
  Result<std::string> client;
  std::string server;
};

Outcome talk(TlsServerSpec spec, const TlsParams& params, std::string line = "hello") {
  int fds[2];
  // The two descriptors are the ends of one connection: fds[1] goes to the server and fds[0] to
  // the client.
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  TlsTestServer server(std::move(spec), fds[1]);
  // The client has to run to its end before join(), which waits for a server that is itself
  // waiting for this client.
  Result<std::string> client = rt::block_on(exchange(fds[0], params, std::move(line)));
  return {std::move(client), server.join()};
}

// The "ok: " or "error: " prefix keeps a substring match from mistaking one outcome for the other.
std::string describe(const Result<std::string>& r) { return r ? "ok: " + *r : "error: " + r.error().display(); }

// Crosses the certificates with three levels of checking. VerifyFull checks chain and name,
// VerifyCa the chain alone, and Require neither. Comparing rows that share a certificate shows
// which check refuses it: db.example's certificate fails for "localhost" under VerifyFull and
// passes under VerifyCa, while the expired one still fails under VerifyCa.
TEST(TlsHandshake, VerifyOutcomes) {
  Pki& p = pki();
  enum Mode { VerifyFull, VerifyCa, Require };
  struct Case {
    const char* what;
    X509* cert;
    Mode mode;
    std::string server_name;
    // Matched as a substring, so rows may leave out the protocol version or the leading error
    // text. The reasons after "invalid peer certificate: " are OpenSSL's own wording.
    std::string expect;  // a part of describe(result)
  };
  const Case cases[] = {
      {"good certificate, full check", p.good.get(), VerifyFull, "localhost", "ok: echo: hello over TLSv1.3"},
      {"IPv4 literal", p.good.get(), VerifyFull, "127.0.0.1", "ok: echo: hello"},
      {"IPv6 literal", p.good.get(), VerifyFull, "::1", "ok: echo: hello"},
      {"bracketed IPv6 literal", p.good.get(), VerifyFull, "[::1]", "ok: echo: hello"},
      {"IP literal not in the certificate", p.good.get(), VerifyFull, "127.0.0.2",
       "error: error communicating with database: invalid peer certificate: IP address mismatch"},
      {"IP literal not in the certificate, chain only", p.good.get(), VerifyCa, "127.0.0.2", "ok: echo: hello"},
      {"wrong name", p.wrong_name.get(), VerifyFull, "localhost",
       "error: error communicating with database: invalid peer certificate: hostname mismatch"},
      {"wrong name, chain only", p.wrong_name.get(), VerifyCa, "localhost", "ok: echo: hello"},
      {"expired", p.expired.get(), VerifyCa, "localhost",
       "error: error communicating with database: invalid peer certificate: certificate has expired"},
      {"expired, full check", p.expired.get(), VerifyFull, "localhost", "certificate has expired"},
      {"self-signed", p.self_signed.get(), VerifyCa, "localhost", "invalid peer certificate: self-signed certificate"},
      {"untrusted issuer", p.untrusted.get(), VerifyCa, "localhost",
       "invalid peer certificate: unable to get local issuer certificate"},
      {"expired, no check", p.expired.get(), Require, "localhost", "ok: echo: hello"},
      {"self-signed, no check", p.self_signed.get(), Require, "localhost", "ok: echo: hello"},
      {"wrong name, no check", p.wrong_name.get(), Require, "db.example", "ok: echo: hello"},
  };
  for (const Case& c : cases) {
    // VerifyFull gives false/false, VerifyCa false/true and Require true/true. The root is passed
    // in every mode, and under Require connect ignores it.
    TlsParams params{.skip_cert_check = c.mode == Require, .skip_hostname_check = c.mode != VerifyFull,
                     .server_name = c.server_name, .root_cert = &p.ca_input};
    Outcome o = talk(TlsServerSpec{.cert = c.cert, .key = p.server_key.get()}, params);
    EXPECT_THAT(describe(o.client), HasSubstr(c.expect)) << c.what;
    if (o.client) {
      EXPECT_EQ(o.server, "accepted") << c.what;
    } else {
      // Certificate refusals come out of complete_io as an IoError, so they carry kind Io; kind
      // Tls is left to errors found while configuring.
      EXPECT_EQ(o.client.error().kind(), Error::Kind::Io) << c.what;
    }
  }
}

// The client knows just the root, so the path leaf, intermediate, root can be built only if the
// intermediate sent by the server is used. Capping the server at TLS 1.2 also covers the lowest
// version that make_client_context allows.
TEST(TlsHandshake, Tls12AndAnIntermediate) {
  Pki& p = pki();
  Key inter_key = ec_key();
  Cert inter = make_cert({.common_name = "intermediate", .is_ca = true}, inter_key.get(), p.ca.get(), p.ca_key.get());
  Cert leaf = make_cert({.common_name = "localhost", .alt_names = {"DNS:localhost"}}, p.server_key.get(), inter.get(),
                        inter_key.get());
  TlsParams params{.server_name = "localhost", .root_cert = &p.ca_input};
  Outcome o = talk(TlsServerSpec{.cert = leaf.get(), .key = p.server_key.get(), .chain = inter.get(),
                                 .max_version = TLS1_2_VERSION},
                   params);
  EXPECT_EQ(describe(o.client), "ok: echo: hello over TLSv1.2");
}

TEST(TlsHandshake, BuiltInRootsAloneDoNotTrustATestCa) {
  Pki& p = pki();
  // No root_cert is given and the name check is off, so the refusal can come from nothing but the
  // chain: the built-in roots do not contain the test CA.
  Outcome o = talk(TlsServerSpec{.cert = p.good.get(), .key = p.server_key.get()},
                   TlsParams{.skip_hostname_check = true, .server_name = "localhost"});
  EXPECT_THAT(describe(o.client), HasSubstr("invalid peer certificate: unable to get local issuer certificate"));
}

// Runs each key type through both of its PEM forms. The server reports the common name it saw,
// which proves that the certificate was really presented and not merely loaded.
TEST(TlsHandshake, RequiredClientCertificate) {
  Pki& p = pki();
  struct Case {
    const char* what;
    X509* cert;
    EVP_PKEY* key;
    KeyForm form;
    std::string expect_server;
  };
  const Case cases[] = {
      {"RSA key in PKCS#1", p.rsa_client.get(), p.rsa_client_key.get(), KeyForm::Traditional, "accepted client=rsa-client"},
      {"RSA key in PKCS#8", p.rsa_client.get(), p.rsa_client_key.get(), KeyForm::Pkcs8, "accepted client=rsa-client"},
      {"EC key in SEC1", p.ec_client.get(), p.ec_client_key.get(), KeyForm::Traditional, "accepted client=ec-client"},
      {"EC key in PKCS#8", p.ec_client.get(), p.ec_client_key.get(), KeyForm::Pkcs8, "accepted client=ec-client"},
  };
  for (const Case& c : cases) {
    // `cert` and `key` must outlive the handshake because params points to them; talk() finishes
    // within the same iteration.
    CertificateInput cert = CertificateInput::from(cert_pem(c.cert));
    CertificateInput key = CertificateInput::from(key_pem(c.key, c.form));
    TlsParams params{.server_name = "localhost", .root_cert = &p.ca_input, .client_cert = &cert, .client_key = &key};
    Outcome o = talk(TlsServerSpec{.cert = p.good.get(), .key = p.server_key.get(), .client_ca = p.ca.get()}, params);
    EXPECT_EQ(describe(o.client), "ok: echo: hello over TLSv1.3") << c.what;
    EXPECT_EQ(o.server, c.expect_server) << c.what;
  }

  // Without one, the server's refusal reaches the client as an I/O error.
  Outcome refused = talk(TlsServerSpec{.cert = p.good.get(), .key = p.server_key.get(), .client_ca = p.ca.get()},
                         TlsParams{.server_name = "localhost", .root_cert = &p.ca_input});
  ASSERT_FALSE(refused.client);
  // Only the kind is compared, not the text. In TLS 1.3 the client may finish its handshake before
  // the server rejects it, so the error can surface in a later read or write.
  EXPECT_EQ(refused.client.error().kind(), Error::Kind::Io);
  EXPECT_THAT(refused.server, HasSubstr("failed: "));
}

TEST(TlsHandshake, LargeReplyIsReadToTheCloseAlert) {
  Pki& p = pki();
  std::string payload;
  // The pattern exposes lost or reordered records: 16384 leaves a remainder of 4 when divided by
  // 26, so dropping one full record shifts the letters after it.
  for (int i = 0; i < 300000; ++i) payload.push_back(static_cast<char>('a' + i % 26));
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  TlsTestServer server(TlsServerSpec{.cert = p.good.get(), .key = p.server_key.get(), .payload = payload}, fds[1]);
  // The coroutine uses its captures through the lambda object, so the lambda is a named local that
  // outlives the block_on below.
  auto read_all = [&]() -> Task<Result<std::string>> {
    UnixStream plain = co_await adopt(fds[0]);
    // Named: g++ 12 destroys a braced temporary inside a co_await expression twice.
    TlsParams params{.skip_cert_check = true, .server_name = "localhost"};
    SocketIntoBox into_box;
    VORN_CO_TRY(BoxedSocket tls, co_await handshake(std::move(plain), params, into_box));
    std::string got;
    // Smaller than a full record's 16384 bytes, so one record can take several reads. The rest
    // stays decrypted inside OpenSSL, where poll_read_ready must notice it without waiting for the
    // transport.
    BytesMut buf = BytesMut::with_capacity(4096);
    for (;;) {
      IoResult<std::size_t> n = co_await tls.read(buf);
      if (!n) co_return unexpected(Error(std::move(n).error()));
      // Zero means that close_notify arrived. A transport that just ended would have produced
      // UnexpectedEof above, so reaching this line proves an orderly close.
      if (*n == 0) co_return got;
      got.append(reinterpret_cast<const char*>(buf.data()), buf.size());
      // Emptied after each append so that the next one adds new bytes only.
      buf.clear();
    }
  };
  Result<std::string> got = rt::block_on(read_all());
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->size(), payload.size());
  // Compared as a bool, so a mismatch does not print two strings of 300,000 characters.
  EXPECT_TRUE(*got == payload);
  EXPECT_EQ(server.join(), "accepted");
}

TEST(TlsHandshake, WriteLargerThanTheRecordQueue) {
  Pki& p = pki();
  // Far more than the 64 KiB queue holds, so bio_write has to refuse records along the way. The
  // test passes only if the writer waits, drains the queue and resumes without losing or repeating
  // bytes.
  std::string line(300000, 'q');
  Outcome o = talk(TlsServerSpec{.cert = p.good.get(), .key = p.server_key.get()},
                   TlsParams{.skip_cert_check = true, .server_name = "localhost"}, line);
  ASSERT_TRUE(o.client) << o.client.error().display();
  EXPECT_TRUE(*o.client == "echo: " + line + " over TLSv1.3");
}

// The continuation of a connect that upgrades the fresh stream, as a database driver does.
struct UpgradeToTls {
  using Output = Result<BoxedSocket>;
  // with_socket is a coroutine that reads this through `this`, so the object has to stay alive
  // until the upgrade is finished.
  TlsParams params;
  template <class S>
  Task<Result<BoxedSocket>> with_socket(S socket) && {
    SocketIntoBox into_box;
    co_return co_await handshake(std::move(socket), params, into_box);
  }
};

// Uses a real TCP listener so that the upgrade runs inside connect_tcp. A handshake error in the
// continuation must become the result of the whole connect.
TEST(TlsHandshake, FailedUpgradeIsAFailedConnect) {
  Pki& p = pki();
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the system to choose a free one, and getsockname below reads it back for
  // the client.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
  // Listening starts before the thread does, so the client's connect is queued by the system even
  // if accept has not been reached yet.
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::string server_outcome;
  // accept blocks until the client connects, so it cannot share the thread that runs connect_tcp.
  std::thread accepting([&] {
    TlsTestServer server(TlsServerSpec{.cert = p.self_signed.get(), .key = p.server_key.get()},
                         ::accept(listener, nullptr, nullptr));
    server_outcome = server.join();
  });
  UpgradeToTls upgrade{TlsParams{.skip_hostname_check = true, .server_name = "localhost", .root_cert = &p.ca_input}};
  Result<BoxedSocket> r = rt::block_on(connect_tcp("127.0.0.1", ntohs(addr.sin_port), std::move(upgrade)));
  // Also orders the threads: server_outcome is written by the other one and may be read only after
  // this.
  accepting.join();
  ::close(listener);
  ASSERT_FALSE(r) << "a refused certificate must not look like a connect";
  EXPECT_EQ(r.error().display(),
            "error communicating with database: invalid peer certificate: self-signed certificate");
  EXPECT_THAT(server_outcome, HasSubstr("failed: "));
}

// Failures found before any byte is exchanged: the socket is never touched.
Result<void> handshake_without_server(TlsParams params) {
  auto state = std::make_shared<vorn::testing::ScriptedSocketState>();
  Result<TlsSocket> r = rt::block_on(connect(BoxedSocket::of(vorn::testing::ScriptedSocket(state)), std::move(params)));
  // Shows that the failure came before the first handshake message was sent.
  EXPECT_EQ(state->try_writes, 0);
  if (r) return {};
  return unexpected(std::move(r).error());
}

// Each row breaks one part of the configuration and names the error kind it must map to:
// Configuration for wrong or unusable parameters, Io for unreadable files, Tls for material or
// names that are refused. The rows without a server_name fault use "localhost", so the name cannot
// be the cause.
TEST(TlsHandshake, ConfigurationFailures) {
  Pki& p = pki();
  std::string key_text = key_pem(p.ec_client_key.get(), KeyForm::Pkcs8);
  std::string cert_text = cert_pem(p.ec_client.get());
  CertificateInput cert = CertificateInput::from(cert_text);
  CertificateInput key = CertificateInput::from(key_text);
  // Valid PEM without a key, which has to be told apart from a damaged file.
  CertificateInput certs_only = CertificateInput::from(cert_text + cert_text);
  CertificateInput missing = CertificateInput::from("/nonexistent/vorn/client.key");
  CertificateInput damaged_cert = CertificateInput::from("-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n");
  // A good certificate comes first, so the row proves that one damaged section rejects the whole
  // root text instead of being skipped.
  std::string damaged_root_text = cert_pem(p.ca.get()) + "-----BEGIN CERTIFICATE-----\nnot base64!\n-----END CERTIFICATE-----\n";
  CertificateInput damaged_root = CertificateInput::from(damaged_root_text);
  CertificateInput encrypted_pkcs8 = CertificateInput::from(key_pem(p.ec_client_key.get(), KeyForm::EncryptedPkcs8));
  CertificateInput encrypted_sec1 = CertificateInput::from(key_pem(p.ec_client_key.get(), KeyForm::EncryptedTraditional));
  // An RSA key set beside the EC certificate: both load, and the mismatch shows up in the
  // context's key check.
  CertificateInput other_key = CertificateInput::from(key_pem(p.rsa_client_key.get(), KeyForm::Pkcs8));

  struct Case {
    const char* what;
    TlsParams params;
    Error::Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {"certificate without key", {.server_name = "localhost", .client_cert = &cert}, Error::Kind::Configuration,
       "error with configuration: user auth key and certs must be given together"},
      {"key without certificate", {.server_name = "localhost", .client_key = &key}, Error::Kind::Configuration,
       "error with configuration: user auth key and certs must be given together"},
      {"key file of certificates", {.server_name = "localhost", .client_cert = &cert, .client_key = &certs_only},
       Error::Kind::Configuration, "error with configuration: no keys found pem file"},
      {"encrypted PKCS#8 key", {.server_name = "localhost", .client_cert = &cert, .client_key = &encrypted_pkcs8},
       Error::Kind::Configuration, "error with configuration: the client key is encrypted; give it without a pass phrase"},
      {"encrypted SEC1 key", {.server_name = "localhost", .client_cert = &cert, .client_key = &encrypted_sec1},
       Error::Kind::Configuration, "error with configuration: the client key is encrypted; give it without a pass phrase"},
      {"unreadable key file", {.server_name = "localhost", .client_cert = &cert, .client_key = &missing},
       Error::Kind::Io, "error communicating with database: No such file or directory (os error 2)"},
      {"damaged client certificate", {.server_name = "localhost", .client_cert = &damaged_cert, .client_key = &key},
       Error::Kind::Tls, "error occurred while attempting to establish a TLS connection: error:"},
      {"key of another certificate", {.server_name = "localhost", .client_cert = &cert, .client_key = &other_key},
       Error::Kind::Tls, "error occurred while attempting to establish a TLS connection: error:"},
      {"damaged root section", {.server_name = "localhost", .root_cert = &damaged_root}, Error::Kind::Tls,
       "error occurred while attempting to establish a TLS connection: Invalid certificate " + damaged_root_text},
      {"unreadable root file", {.server_name = "localhost", .root_cert = &missing}, Error::Kind::Io,
       "No such file or directory (os error 2)"},
      {"a path as server name", {.server_name = "/var/run/postgresql"}, Error::Kind::Tls,
       "error occurred while attempting to establish a TLS connection: invalid dns name"},
  };
  for (const Case& c : cases) {
    Result<void> r = handshake_without_server(c.params);
    ASSERT_FALSE(r) << c.what;
    // The kind is checked apart from the text because callers can branch on it.
    EXPECT_EQ(r.error().kind(), c.kind) << c.what << ": " << r.error().display();
    EXPECT_THAT(r.error().display(), HasSubstr(c.text)) << c.what;
    // No error shows key material.
    EXPECT_THAT(r.error().display(), Not(HasSubstr("PRIVATE KEY"))) << c.what;
    // debug() may print more than display(), so it is searched as well.
    EXPECT_THAT(r.error().debug(), Not(HasSubstr("PRIVATE KEY"))) << c.what;
  }
}

TEST(TlsHandshake, DamagedRootFileIsShownByItsPath) {
  std::string path = ::testing::TempDir() + "vorn_damaged_root.pem";
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before connect reads it.
  std::ofstream(path) << "-----BEGIN CERTIFICATE-----\n@@@\n-----END CERTIFICATE-----\n";
  CertificateInput root = CertificateInput::from(path);
  Result<void> r = handshake_without_server(TlsParams{.server_name = "localhost", .root_cert = &root});
  ASSERT_FALSE(r);
  // An exact match: the path stands in the message where inline text would have been shown in
  // full. "Invalid certificate " comes from add_configured_roots and "file: " from display().
  EXPECT_EQ(r.error().display(),
            "error occurred while attempting to establish a TLS connection: Invalid certificate file: " + path);
  std::remove(path.c_str());
}

// The root path does not exist, so the handshake can succeed only if connect leaves it unread.
TEST(TlsHandshake, SkipCertCheckReadsNoRootFile) {
  Pki& p = pki();
  CertificateInput missing = CertificateInput::from("/nonexistent/vorn/root.pem");
  Outcome o = talk(TlsServerSpec{.cert = p.self_signed.get(), .key = p.server_key.get()},
                   TlsParams{.skip_cert_check = true, .server_name = "localhost", .root_cert = &missing});
  EXPECT_EQ(describe(o.client), "ok: echo: hello over TLSv1.3");
}

// Goes through the four combinations of the two skip flags. Skipping the host name alone must
// leave OpenSSL's normal chain verification in place.
TEST(TlsContext, OnlySkipCertCheckAcceptsAnyCertificate) {
  Pki& p = pki();
  CertificateInput key_only = CertificateInput::from(key_pem(p.ec_client_key.get(), KeyForm::Pkcs8));
  for (bool skip_cert : {false, true}) {
    for (bool skip_host : {false, true}) {
      TlsParams params{.skip_cert_check = skip_cert, .skip_hostname_check = skip_host, .server_name = "localhost",
                       .root_cert = &key_only};
      ClientMaterial material;
      // Mirrors connect, which fills root_pem only when certificates are checked.
      if (!skip_cert) material.root_pem = key_only.inline_pem()->bytes;  // a key only: no roots, no error
      Result<SslCtxPtr> ctx = make_client_context(params, std::move(material));
      ASSERT_TRUE(ctx) << ctx.error().display();
      EXPECT_EQ(accepts_any_certificate(ctx->get()), skip_cert) << skip_cert << skip_host;
    }
  }
}

// Pins how text is told apart: PEM needs both the opening marker and the closing dashes, with
// outer whitespace ignored for that decision yet kept in the value. Hence " relative.pem " remains
// a path with its spaces. The \xff row shows that an invalid byte is displayed as the UTF-8
// replacement character.
TEST(CertificateInput, FromTextAndDisplay) {
  struct Case {
    std::string text;
    bool is_inline;
    std::string display;
  };
  const Case cases[] = {
      {"/etc/vorn/root.crt", false, "file: /etc/vorn/root.crt"},
      {"\n\n-----BEGIN CERTIFICATE-----\nAA==\n-----END CERTIFICATE-----\n\n", true,
       "\n\n-----BEGIN CERTIFICATE-----\nAA==\n-----END CERTIFICATE-----\n\n"},
      {"-----BEGIN CERTIFICATE-----\nAA==", false, "file: -----BEGIN CERTIFICATE-----\nAA=="},
      {" relative.pem ", false, "file:  relative.pem "},
      {"-----BEGIN X\xff-----", true, "-----BEGIN X\xEF\xBF\xBD-----"},
  };
  for (const Case& c : cases) {
    CertificateInput input = CertificateInput::from(c.text);
    EXPECT_EQ(input.is_inline(), c.is_inline) << c.text;
    EXPECT_EQ(input.display(), c.display) << c.text;
    // Path rows stop before data(), which would try to open their files.
    if (c.is_inline) {
      IoResult<std::vector<std::uint8_t>> data = rt::block_on(input.data());
      ASSERT_TRUE(data);
      EXPECT_EQ(*data, bytes_of(c.text)) << "inline bytes are kept untrimmed";
    }
  }
}

TEST(TlsAvailability, AlwaysAvailable) {
  EXPECT_TRUE(available());
  EXPECT_TRUE(error_if_unavailable());
}

}  // namespace
}  // namespace vorn::net::tls
