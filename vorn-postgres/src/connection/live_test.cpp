// Sessions against the throwaway servers of tools/pg-test-server: every login method in every
// SSL mode, over TCP and over the Unix socket (which never carries TLS).

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "testing/env.h"
#include "testing/fake_server.h"
#include "testing/live_server.h"
#include "vorn/core/connect.h"
#include "vorn/core/runtime.h"
#include "vorn/postgres/connection.h"
#include "vorn/postgres/error.h"

namespace vorn::postgres {
namespace {

using testing::LiveServer;

// The classes that attempt() sorts a connect into. Other gathers whatever fits no class, including
// a session that opened in an unexpected state, so no table expects it.
enum class Outcome { Ok, NoHbaEntry, WrongPassword, NoTls, CertRejected, Other };

// The tests compare these names instead of the enumerators, so a failed expectation prints
// readable text.
std::string_view outcome_name(Outcome o) {
  switch (o) {
    case Outcome::Ok: return "ok";
    case Outcome::NoHbaEntry: return "no pg_hba entry (28000)";
    case Outcome::WrongPassword: return "authentication failed (28P01)";
    case Outcome::NoTls: return "server does not support TLS";
    case Outcome::CertRejected: return "certificate rejected";
    case Outcome::Other: return "something else";
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "?";
}

// The order matters: position m here is position m in each array of six expected outcomes.
constexpr std::string_view kModes[] = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};

// A clean PostgreSQL environment: no PG* variables, no password file.
class LiveTest : public ::testing::Test {
 protected:
  // Settings of the machine running the tests would otherwise fill in what a URL leaves out and
  // change the outcome.
  LiveTest() {
    for (const char* v : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGUSER", "PGPASSWORD", "PGDATABASE", "PGSSLMODE",
                          "PGSSLROOTCERT", "PGSSLCERT", "PGSSLKEY", "PGAPPNAME", "PGOPTIONS", "PGPASSFILE"})
      env_.unset(v);
    // The home directory is an empty temporary one, so a password file is found there only if a
    // test writes it.
    env_.set("HOME", home_.path().string());
  }

  // Builds the URL for one role and mode. Only the role is encoded, and only ',' and '=' in it:
  // "vorn,odd=name" becomes "vorn%2Codd%3Dname". Host and password go in as given, so the caller
  // encodes a socket path or brackets an IPv6 address.
  static std::string url(const LiveServer& s, std::string_view host, std::string_view role, std::string_view password,
                         std::string_view mode) {
    std::string encoded_role;
    for (char c : role) encoded_role += c == ',' ? std::string("%2C") : c == '=' ? std::string("%3D") : std::string(1, c);
    std::string u = fmt::format("postgres://{}{}{}@{}:{}/postgres?sslmode={}", encoded_role, password.empty() ? "" : ":",
                                password, host, s.port, mode);
    // Added in every mode, so that verify-ca and verify-full can check the chain; a server without
    // a root certificate leaves it out.
    if (!s.root_cert.empty()) u += "&sslrootcert=" + s.root_cert;
    if (role == "vorn_cert") u += fmt::format("&sslcert={}&sslkey={}", s.client_cert, s.client_key);
    return u;
  }

  // The outcome of one connect, and a description of what happened.
  static std::pair<Outcome, std::string> attempt(const std::string& url_text) {
    // A URL that does not parse becomes an outcome with its text, so the caller's comparison
    // reports it.
    auto options = PgConnectOptions::from_str(url_text);
    if (!options) return {Outcome::Other, "options: " + options.error().display()};
    Result<PgConnection> conn = rt::block_on(PgConnection::establish(*options));
    if (conn) {
      // Opening is not enough: the startup replies must have been read to the end and taken in. A
      // missing version counts as 0 and fails; 150000 is PostgreSQL 15.0 in the server's numeric
      // form.
      const bool healthy = !conn->is_broken() && conn->txn_status() == TransactionStatus::Idle &&
                           conn->backend_pid() != 0 && conn->server_param("client_encoding") == "UTF8" &&
                           conn->server_version_num().value_or(0) >= 150000 && conn->pending_ready_count() == 0;
      return {healthy ? Outcome::Ok : Outcome::Other, healthy ? "ok" : "connected, but the session is odd"};
    }
    const Error& e = conn.error();
    // Login refusals are told apart by SQLSTATE, which does not depend on the server's message
    // language. A database error with another code falls through to Other.
    if (const auto* db = e.as<Error::Database>()) {
      const auto code = db->error->code().value_or("");
      if (code == "28000") return {Outcome::NoHbaEntry, e.display()};
      if (code == "28P01") return {Outcome::WrongPassword, e.display()};
    }
    // This error has no SQLSTATE, so its exact text identifies it.
    if (const auto* tls = e.as<Error::Tls>(); tls && tls->error.display() == "server does not support TLS")
      return {Outcome::NoTls, e.display()};
    // A rejected certificate may surface as a TLS or as an I/O error, so both kinds are accepted
    // if the text mentions a certificate.
    if ((e.kind() == Error::Kind::Tls || e.kind() == Error::Kind::Io) && e.display().find("certificate") != std::string::npos)
      return {Outcome::CertRejected, e.display()};
    return {Outcome::Other, "unexpected: " + e.display()};
  }

  // Opens one new connection per mode and compares it with the outcome at the same position. The
  // expectation does not stop the loop, so one run reports each mode that differs. A braced list
  // shorter than six would be filled up with Ok, the zero enumerator.
  static void check_row(const LiveServer& s, std::string_view host, std::string_view role, std::string_view password,
                        const Outcome (&want)[6]) {
    for (std::size_t m = 0; m < 6; ++m) {
      const std::string u = url(s, host, role, password, kModes[m]);
      auto [got, what] = attempt(u);
      EXPECT_EQ(outcome_name(got), outcome_name(want[m])) << role << " over " << host << " in " << kModes[m] << ": " << what;
    }
  }

  // Declared before env_, so the directory still exists when env_ is destroyed.
  testing::TempDir home_;
  testing::ScopedEnv env_;
};

using O = Outcome;

TEST_F(LiveTest, LoginMethodsBySslModeOverTcp) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  const std::string& pw = server.password;
  struct Row {
    std::string_view role;
    std::string password;
    Outcome want[6];  // disable, allow, prefer, require, verify-ca, verify-full
  };
  // The mixed rows pin how allow and prefer behave when the server has TLS: allow logs in
  // unencrypted, like disable, and prefer encrypted, like require. A login refused for want of an
  // entry is not tried again the other way, so vorn_sslonly fails under allow and vorn_nossl under
  // prefer.
  const Row rows[] = {
      {"vorn_trust", "", {O::Ok, O::Ok, O::Ok, O::Ok, O::Ok, O::Ok}},
      {"vorn_password", pw, {O::Ok, O::Ok, O::Ok, O::Ok, O::Ok, O::Ok}},
      {"vorn_md5", pw, {O::Ok, O::Ok, O::Ok, O::Ok, O::Ok, O::Ok}},
      {"vorn_scram", pw, {O::Ok, O::Ok, O::Ok, O::Ok, O::Ok, O::Ok}},
      {"vorn,odd=name", pw, {O::Ok, O::Ok, O::Ok, O::Ok, O::Ok, O::Ok}},
      {"vorn_password", "wrong", {O::WrongPassword, O::WrongPassword, O::WrongPassword, O::WrongPassword,
                                  O::WrongPassword, O::WrongPassword}},
      {"vorn_md5", "wrong", {O::WrongPassword, O::WrongPassword, O::WrongPassword, O::WrongPassword,
                             O::WrongPassword, O::WrongPassword}},
      {"vorn_scram", "wrong", {O::WrongPassword, O::WrongPassword, O::WrongPassword, O::WrongPassword,
                               O::WrongPassword, O::WrongPassword}},
      // hostssl: only encrypted sessions match; hostnossl: only unencrypted ones.
      {"vorn_sslonly", "", {O::NoHbaEntry, O::NoHbaEntry, O::Ok, O::Ok, O::Ok, O::Ok}},
      {"vorn_nossl", "", {O::Ok, O::Ok, O::NoHbaEntry, O::NoHbaEntry, O::NoHbaEntry, O::NoHbaEntry}},
      {"vorn_cert", "", {O::NoHbaEntry, O::NoHbaEntry, O::Ok, O::Ok, O::Ok, O::Ok}},
  };
  for (const Row& row : rows) check_row(server, server.host, row.role, row.password, row.want);
}

TEST_F(LiveTest, CertificateChecksOverTcp) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  // Reaches the server by name, so verify-full matches a DNS name in the certificate and not an
  // address.
  check_row(server, "localhost", "vorn_trust", "", {O::Ok, O::Ok, O::Ok, O::Ok, O::Ok, O::Ok});
  // Without the test CA as root, the chain does not verify; require does not check it.
  for (auto [mode, want] : {std::pair{"require", O::Ok}, std::pair{"verify-ca", O::CertRejected},
                            std::pair{"verify-full", O::CertRejected}}) {
    // Written out by hand because url() would add the root certificate whose absence is tested.
    auto [got, what] = attempt(fmt::format("postgres://vorn_trust@{}:{}/postgres?sslmode={}", server.host, server.port, mode));
    EXPECT_EQ(outcome_name(got), outcome_name(want)) << mode << ": " << what;
  }
  // A client certificate without its key.
  auto [got, what] = attempt(fmt::format("postgres://vorn_cert@{}:{}/postgres?sslmode=require&sslcert={}", server.host,
                                         server.port, server.client_cert));
  // Just a refusal is required; which step notices the missing key is left open.
  EXPECT_NE(got, O::Ok) << what;
}

// The chain is good, so verify-ca still connects. Only verify-full, the last mode, compares the
// host with the certificate's names.
TEST_F(LiveTest, VerifyFullRefusesANameTheCertificateDoesNotCarry) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  if (!server.ipv6) {
    // On CI a missing IPv6 listener is a failure, so this test cannot drop out there unnoticed;
    // FAIL() returns before the skip.
    if (std::getenv("CI")) FAIL() << "the test server does not listen on ::1";
    GTEST_SKIP() << "the loopback has no IPv6";
  }
  // The certificate names localhost and 127.0.0.1, not ::1.
  check_row(server, "[::1]", "vorn_trust", "", {O::Ok, O::Ok, O::Ok, O::Ok, O::Ok, O::CertRejected});
}

TEST_F(LiveTest, LoginMethodsBySslModeOverTheUnixSocket) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  // An empty directory would give an empty host, and the rows below would no longer test the
  // socket.
  ASSERT_FALSE(server.socket_dir.empty());
  std::string host;
  // A bare '/' would end the host part of the URL, so "/tmp/pg" is written "%2Ftmp%2Fpg".
  for (char c : server.socket_dir) host += c == '/' ? std::string("%2F") : std::string(1, c);
  const std::string& pw = server.password;
  // The server never offers TLS on a Unix socket: it answers the SSLRequest with 'N'.
  const Outcome plain_ok[6] = {O::Ok, O::Ok, O::Ok, O::NoTls, O::NoTls, O::NoTls};
  // TLS is negotiated before the login, so the three strict modes fail with NoTls before the
  // server looks for an entry. The first three go on unencrypted and meet the missing entry.
  const Outcome no_entry[6] = {O::NoHbaEntry, O::NoHbaEntry, O::NoHbaEntry, O::NoTls, O::NoTls, O::NoTls};
  check_row(server, host, "vorn_trust", "", plain_ok);
  check_row(server, host, "vorn_password", pw, plain_ok);
  check_row(server, host, "vorn_md5", pw, plain_ok);
  check_row(server, host, "vorn_scram", pw, plain_ok);
  check_row(server, host, "vorn,odd=name", pw, plain_ok);
  // The password is judged only in the modes that get as far as the login.
  check_row(server, host, "vorn_scram", "wrong", {O::WrongPassword, O::WrongPassword, O::WrongPassword, O::NoTls,
                                                  O::NoTls, O::NoTls});
  // No local lines for these roles.
  check_row(server, host, "vorn_sslonly", "", no_entry);
  // The session is unencrypted, yet hostnossl does not match it: such lines apply to TCP
  // connections only.
  check_row(server, host, "vorn_nossl", "", no_entry);
  check_row(server, host, "vorn_cert", "", no_entry);
}

TEST_F(LiveTest, ServerWithoutTls) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_NOTLS_");
  // Over TCP too, prefer falls back to an unencrypted session when the server declines TLS, while
  // the strict modes give up.
  const Outcome want[6] = {O::Ok, O::Ok, O::Ok, O::NoTls, O::NoTls, O::NoTls};
  check_row(server, server.host, "vorn_trust", "", want);
  check_row(server, server.host, "vorn_scram", server.password, want);
}

TEST_F(LiveTest, ConnectFromAUrlOnTheRuntime) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  // Checked at compile time: the generic connect below works through this concept.
  static_assert(Connection<PgConnection>);
  // "localhost" goes through the runtime's resolver.
  auto conn = rt::block_on(vorn::connect<PgConnection>(
      fmt::format("postgres://vorn_scram:{}@localhost:{}/postgres?application_name=vorn-test", server.password,
                  server.port)));
  ASSERT_TRUE(conn) << conn.error().display();
  // The server reports this parameter back after the login, so the value shows that the URL's
  // option reached it.
  EXPECT_EQ(conn->server_param("application_name"), "vorn-test");
  EXPECT_FALSE(conn->is_broken());
  // Nothing is expected to listen on port 1, so the connect fails at the socket, before any
  // PostgreSQL message, and must come back as an I/O error.
  auto refused = rt::block_on(vorn::connect<PgConnection>("postgres://vorn_trust@127.0.0.1:1/postgres"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::Io);
}

TEST_F(LiveTest, PasswordFromThePasswordFile) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  // The fields are host, port, database, user and password. The first four must match the URL
  // below for the line to apply.
  home_.write(".pgpass", fmt::format("{}:{}:postgres:vorn_scram:{}\n", server.host, server.port, server.password));
  // The URL has no password and the fixture unset PGPASSWORD, so a SCRAM login can succeed only
  // with the one from the file.
  auto [got, what] = attempt(fmt::format("postgres://vorn_scram@{}:{}/postgres?sslmode=disable", server.host, server.port));
  EXPECT_EQ(outcome_name(got), outcome_name(O::Ok)) << what;
}

}  // namespace
}  // namespace vorn::postgres
