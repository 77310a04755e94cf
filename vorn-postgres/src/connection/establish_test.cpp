// Session establishment and the TLS request against a scripted server on loopback TCP.

#include <gtest/gtest.h>

#include <chrono>

#include "testing/connection_access.h"
#include "testing/env.h"
#include "testing/fake_server.h"
#include "testing/messages.h"
#include "testing/log_capture.h"
#include "vorn/postgres/connection.h"

namespace vorn::postgres {
namespace {

using namespace testing;
using namespace std::string_literals;

// The complete request the client sends before any startup packet when the SSL mode asks for TLS.
// Its leading length field counts all eight bytes, so a script takes it with read_exact(8), and
// the tests compare it with the first entry received.
const std::vector<std::uint8_t> kSslRequest = {0x00, 0x00, 0x00, 0x08, 0x04, 0xd2, 0x16, 0x2f};

// Gives each test an environment free of PostgreSQL settings and keeps the scripted servers alive
// until the test ends, so their recordings can be read after connect() has returned.
class EstablishTest : public ::testing::Test {
 protected:
  // Options fall back on these variables and on files below HOME, so settings of the machine
  // running the tests would otherwise change the packets and errors compared here. HOME points at
  // a fresh directory instead.
  EstablishTest() {
    for (const char* v : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGUSER", "PGPASSWORD", "PGDATABASE", "PGSSLMODE",
                          "PGAPPNAME", "PGOPTIONS", "PGPASSFILE"})
      env_.unset(v);
    env_.set("HOME", home_.path().string());
  }
  // Connects to a server playing `script`, with the options of the URL query `query` and, when
  // given, a connect bound.
  Result<PgConnection> connect(std::vector<Step> script, const std::string& query = "sslmode=disable",
                               std::optional<std::chrono::milliseconds> bound = std::nullopt) {
    // Each server is held by pointer, so its address stays the same when a later connect() in the
    // same test makes the vector grow.
    servers_.emplace_back(std::make_unique<FakeServer>(std::move(script)));
    FakeServer* server = servers_.back().get();
    // The user is alice and the database is app in every connection made here, which the startup
    // and SCRAM expectations rely on. A URL that does not parse comes back as a failed connect
    // through the same Result.
    auto options = PgConnectOptions::from_str(
        fmt::format("postgres://alice@127.0.0.1:{}/app?{}", server->port(), query));
    if (!options) return unexpected(std::move(options).error());
    if (bound) options->connect_timeout(*bound);
    // The lambda borrows the local options, which works because run_on hands back the finished
    // result before this function returns.
    return run_on<Result<PgConnection>>([&] { return PgConnection::establish(*options); });
  }
  // Holds one entry for each read step that got its bytes, in script order, so entry 0 is the
  // startup packet or the SSLRequest. It refers to the newest server: after a second connect() the
  // first recording is no longer reachable from here.
  const std::vector<std::vector<std::uint8_t>>& received() const { return servers_.back()->received(); }
  static std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

  // Members are destroyed in reverse order: the servers go first, then the environment scope, then
  // the directory that HOME named.
  TempDir home_;
  ScopedEnv env_;
  std::vector<std::unique_ptr<FakeServer>> servers_;
};

TEST_F(EstablishTest, TrustSendsNoPasswordAndTakesKeyDataAndStatus) {
  // Key data is sent twice to show that the later message replaces the earlier one: 7 and 8 are
  // overwritten by 42 and 99. The 'T' in the final message is what yields the InTransaction status
  // below.
  auto conn = connect({Step::read_startup(), Step::write(auth(0)), Step::write(backend('K', u32(7) + u32(8))),
                       Step::write(backend('K', u32(42) + u32(99))), Step::write(ready('T'))});
  ASSERT_TRUE(conn) << conn.error().display();
  EXPECT_EQ(conn->backend_pid(), 42u);
  EXPECT_EQ(conn->cancel_id(), 99u);
  EXPECT_EQ(conn->txn_status(), TransactionStatus::InTransaction);
  // The ReadyForQuery that ends startup must leave no reply owed, or the first statement would
  // wait for a message that does not come.
  EXPECT_EQ(conn->pending_ready_count(), 0u);
  ASSERT_EQ(received().size(), 1u);
  // Startup: user, database, then the six parameters in order (extra_float_digits is "2").
  const std::string startup = text(received()[0]).substr(8);
  // The literal is split before "2" because \0 followed by a digit would be read as one longer
  // octal escape. The s suffix keeps the embedded NULs; of the last two, one ends the value and
  // one ends the parameter list.
  EXPECT_EQ(startup, "user\0alice\0database\0app\0DateStyle\0ISO, MDY\0client_encoding\0UTF8\0"
                     "TimeZone\0UTC\0extra_float_digits\0" "2\0\0"s);
}

TEST_F(EstablishTest, StartupCarriesApplicationNameAndOptions) {
  auto conn = connect({Step::read_startup(), Step::write(auth(0)), Step::write(ready('I'))},
                      "sslmode=disable&application_name=tool&options=-c+a%3D1");
  ASSERT_TRUE(conn) << conn.error().display();
  // The URL value -c+a%3D1 arrives as "-c a=1": plus becomes a blank and %3D an equals sign. Both
  // optional parameters follow the fixed ones, application_name first.
  EXPECT_TRUE(text(received()[0]).ends_with("application_name\0tool\0options\0-c a=1\0\0"s));
  EXPECT_EQ(conn->backend_pid(), 0u) << "no BackendKeyData";
}

TEST_F(EstablishTest, PasswordAnswers) {
  // Cleartext without a password: the message body is the lone NUL.
  auto conn = connect({Step::read_startup(), Step::write(auth(3)), Step::read_message(), Step::write(auth(0)),
                       Step::write(ready('I'))});
  ASSERT_TRUE(conn) << conn.error().display();
  // The length 5 counts its own four bytes and the NUL but not the type byte, which makes six
  // bytes in all. The size is passed explicitly because the string would otherwise stop at the
  // first NUL.
  EXPECT_EQ(received()[1], raw(std::string("p\0\0\0\5\0", 6)));

  // MD5 of the empty password, the user name and the salt.
  conn = connect({Step::read_startup(), Step::write(auth(5, "\x01\x02\x03\x04")), Step::read_message(),
                  Step::write(auth(0)), Step::write(ready('I'))},
                 "sslmode=disable&password=secret");
  ASSERT_TRUE(conn) << conn.error().display();
  // 41 bytes are the type byte, four length bytes, "md5", 32 hex digits and the closing NUL: 1 + 4
  // + 3 + 32 + 1.
  ASSERT_EQ(received()[1].size(), 41u);
  EXPECT_EQ(text(received()[1]).substr(5, 3), "md5");
}

TEST_F(EstablishTest, NoticesAndParameterStatusBetweenAuthenticationMessages) {
  log::IsolatedFacades isolated;
  // The collector is limited to the notice target, so other log output of the connection does not
  // add to the event count checked below.
  auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace, "vorn::postgres::notice");
  trace::DefaultGuard guard(collector);
  // The notice comes ahead of the first authentication message and the parameters after
  // AuthenticationOk, so both halves of establishment have to cope with messages that do not
  // advance them.
  auto conn = connect({Step::read_startup(), Step::write(response('N', "NOTICE", "00000", "hello")),
                       Step::write(auth(0)), Step::write(parameter_status("server_version", "15.5")),
                       Step::write(parameter_status("client_encoding", "UTF8")), Step::write(ready('I'))});
  ASSERT_TRUE(conn) << conn.error().display();
  // The text "15.5" is turned into major * 10000 + minor: 15 * 10000 + 5 = 150005.
  EXPECT_EQ(conn->server_version_num(), 150005u);
  EXPECT_EQ(conn->server_param("client_encoding"), "UTF8");
  // The version is kept as a number and left out of the parameter map, whereas client_encoding can
  // be looked up there.
  EXPECT_EQ(conn->server_param("server_version"), std::nullopt);
  ASSERT_EQ(collector->events().size(), 1u);
  // A server message of severity NOTICE is logged at Info.
  EXPECT_EQ(collector->events()[0].level, log::Level::Info);
}

// Each script ends establishment in a different way, and the whole error text is compared,
// including the location in parentheses. Rewording a message or changing its location in the
// library means changing it here too.
TEST_F(EstablishTest, Failures) {
  struct Case {
    std::string name;
    std::vector<Step> script;
    std::string error;
  };
  // The last case shows where the message reader stands after startup: it wants the five bytes of
  // type and length, and a closed connection gives it none of them.
  std::vector<Case> cases = {
      {"ErrorResponse during startup",
       {Step::read_startup(), Step::write(response('E', "FATAL", "3D000", "database \"app\" does not exist"))},
       "error returned from database: database \"app\" does not exist"},
      {"unknown authentication method", {Step::read_startup(), Step::write(auth(7))},
       "encountered unexpected or invalid data: Postgres protocol error (reading Authentication): unknown "
       "authentication method: 7 (vorn_postgres::message::authentication:84) (vorn_postgres::message:138)"},
      {"SaslFinal outside an exchange", {Step::read_startup(), Step::write(auth(12, "v=AAAA"))},
       "encountered unexpected or invalid data: unsupported authentication method: "
       "SaslFinal(AuthenticationSaslFinal { verifier: [0, 0, 0] }) (vorn_postgres::connection::establish:105)"},
      {"NotificationResponse", {Step::read_startup(), Step::write(auth(0)),
                                Step::write(backend('A', u32(1) + std::string("c\0p\0", 4)))},
       "encountered unexpected or invalid data: establish: unexpected message: NotificationResponse "
       "(vorn_postgres::connection::establish:130)"},
      {"NegotiateProtocolVersion", {Step::read_startup(), Step::write(backend('v', u32(0) + u32(0)))},
       "encountered unexpected or invalid data: unknown message type: 'v' (vorn_postgres::message:172)"},
      {"SCRAM without SCRAM-SHA-256", {Step::read_startup(), Step::write(auth(10, std::string("SCRAM-SHA-1\0\0", 13)))},
       "encountered unexpected or invalid data: unsupported SASL authentication mechanisms: SCRAM-SHA-1 "
       "(vorn_postgres::connection::sasl:44)"},
      {"server closes after startup", {Step::read_startup(), Step::close()},
       "error communicating with database: expected to read 5 bytes, got 0 bytes at EOF"},
  };
  // The loop variable is not const because each script is moved into its server. A failed ASSERT
  // leaves the whole test, so later cases do not run after it.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = connect(std::move(c.script));
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().display(), c.error);
  }
}

// Until the first ReadyForQuery a message may not exceed the startup limit, which a length field
// fails as soon as it arrives; the session then takes messages up to the full limit.
TEST_F(EstablishTest, MessagesBeforeTheSessionIsReadyAreHeldToTheStartupLimit) {
  // The text field alone is as long as the startup limit, so the message with its other fields is
  // sure to exceed it.
  const std::vector<std::uint8_t> large = response('N', "NOTICE", "00000", std::string(kMaxStartupMessageLength, 'x'));
  // The length field does not count the type byte, and the error reports the value of that field.
  const std::size_t large_length = large.size() - 1;
  struct Case {
    std::string name;
    std::vector<Step> script;
    std::size_t length;
  };
  // The first case sends five bytes and no body. A client that waited for the body before checking
  // the length would hang here instead of failing.
  std::vector<Case> cases = {
      {"authentication request of length 0x7fffffff", {Step::read_startup(), Step::write(raw("R" + u32(0x7fffffff)))},
       0x7fffffff},
      {"large notice after AuthenticationOk", {Step::read_startup(), Step::write(auth(0)), Step::write(large)},
       large_length},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = connect(std::move(c.script));
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().display(),
              fmt::format("encountered unexpected or invalid data: message length {} exceeds the limit of {}", c.length,
                          kMaxStartupMessageLength));
  }

  // The same notice that was refused above is now sent after ReadyForQuery and has to be accepted.
  // The ParseComplete behind it marks the point the reader should reach.
  auto conn = connect({Step::read_startup(), Step::write(auth(0)), Step::write(ready('I')), Step::write(large),
                       Step::write(backend('1', ""))});
  ASSERT_TRUE(conn) << conn.error().display();
  PgStream& stream = testing::inner(*conn).stream;
  EXPECT_EQ(stream.max_message_length(), kMaxMessageLength);
  // recv() handles the large notice itself and returns the message after it, so getting
  // ParseComplete proves that the notice was read to its end.
  auto next = run_on<Result<ReceivedMessage>>([&] { return stream.recv(); });
  ASSERT_TRUE(next) << next.error().display();
  EXPECT_EQ(next->format, BackendMessageFormat::ParseComplete);
}

TEST_F(EstablishTest, ScramAgainstAScriptedServer) {
  // The server-first message must extend our nonce, which the script cannot know: it answers
  // with a nonce of its own, which the client refuses before sending anything more.
  auto conn = connect({Step::read_startup(), Step::write(auth(10, std::string("SCRAM-SHA-256-PLUS\0\0", 20))),
                       Step::read_message(), Step::write(auth(11, "r=theirs,s=QSXCR+Q6sek8bf92,i=4096"))},
                      "sslmode=disable&password=pw");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().display(),
            "encountered unexpected or invalid data: SCRAM server nonce does not extend the client nonce "
            "(vorn_postgres::connection::sasl:95)");
  // The two entries are the startup packet and the client's first SASL message.
  ASSERT_EQ(received().size(), 2u);
  const std::string initial = text(received()[1]);
  // 'p', length, "SCRAM-SHA-256\0", int32 length, "n,,n=alice,r=" and the nonce.
  EXPECT_EQ(initial.substr(5, 14), std::string("SCRAM-SHA-256\0", 14));
  // Offset 23 is 1 type byte, 4 length bytes, 14 for the mechanism with its NUL and 4 for the
  // inner length. The thirteen characters checked here put the start of the nonce at 36.
  EXPECT_EQ(initial.substr(23, 13), "n,,n=alice,r=");
  // A comma separates SCRAM attributes, so a nonce containing one would be cut short by the
  // server. Finding none also shows that nothing follows the nonce.
  EXPECT_EQ(initial.substr(36).find(','), std::string::npos);

  // AuthenticationOk arrives where the server's first SCRAM message is due. Accepting it would let
  // a server skip proving that it knows the password.
  conn = connect({Step::read_startup(), Step::write(auth(10, std::string("SCRAM-SHA-256\0\0", 15))),
                  Step::read_message(), Step::write(auth(0))},
                 "sslmode=disable");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().display(),
            "encountered unexpected or invalid data: expected SASLContinue but received Ok "
            "(vorn_postgres::connection::sasl:81)");
}

// The client nonce from a SASLInitialResponse: 'p', length, mechanism, int32 length, then
// "n,,n=...,r=<nonce>".
std::string client_nonce(const std::vector<std::uint8_t>& initial) {
  const std::string text(initial.begin(), initial.end());
  // The nonce is the last attribute, so the rest of the message is the nonce and needs no cut at
  // the end. The message must contain ",r=": npos + 3 wraps round to 2 and would yield an
  // unrelated tail.
  return text.substr(text.find(",r=") + 3);
}

TEST_F(EstablishTest, ScramServerSignatureMustMatch) {
  // A server that extends our nonce but signs with a made-up key.
  auto conn = connect({Step::read_startup(), Step::write(auth(10, std::string("SCRAM-SHA-256\0\0", 15))),
                       Step::read_message(),
                       Step::respond_with([](const Step::Received& got) {
                         // The answer is computed while the server runs because the nonce differs
                         // per connection. got[1] is the client's first SASL message, after the
                         // startup packet in got[0]. Appending "srv" satisfies the check that the
                         // server nonce extends the client's.
                         return auth(11, "r=" + client_nonce(got[1]) + "srv,s=QSXCR+Q6sek8bf92,i=2");
                       }),
                       Step::read_message(), Step::write(auth(12, "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=")),
                       Step::write(auth(0)), Step::write(ready('I'))},
                      "sslmode=disable&password=pw");
  ASSERT_FALSE(conn);
  // The script goes on to AuthenticationOk and ReadyForQuery, so a client that skipped the
  // signature check would connect and fail this test.
  EXPECT_EQ(conn.error().display(), "encountered unexpected or invalid data: MAC tag mismatch");
  // The client sends its proof before it can check the server's signature, hence a third entry
  // despite the failure.
  ASSERT_EQ(received().size(), 3u);
  const std::string final_message = text(received()[2]).substr(5);
  // The final message must repeat the combined nonce, client part and "srv" together, and not just
  // the part the client made up.
  EXPECT_TRUE(final_message.starts_with("c=biws,r=" + client_nonce(received()[1]) + "srv,p=")) << final_message;
  // A SHA-256 proof has 32 bytes, which base64 writes as 44 characters. The 3 skips the marker
  // ",p=" itself.
  EXPECT_EQ(final_message.size() - final_message.find(",p=") - 3, 44u);
}

TEST_F(EstablishTest, ScramIterationCountOfZeroIsRefused) {
  auto conn = connect({Step::read_startup(), Step::write(auth(10, std::string("SCRAM-SHA-256\0\0", 15))),
                       Step::read_message(),
                       Step::respond_with([](const Step::Received& got) {
                         // The nonce is extended properly so that this check passes and the
                         // iteration count is what gets refused.
                         return auth(11, "r=" + client_nonce(got[1]) + "x,s=QSXCR+Q6sek8bf92,i=0");
                       }),
                       Step::read_message()},
                      "sslmode=disable&password=pw");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().display(),
            "encountered unexpected or invalid data: SCRAM iteration count must be at least 1, got 0 "
            "(vorn_postgres::connection::sasl:99)");
  // The script's last read finds no message, because the count is checked before a proof is
  // computed and sent.
  EXPECT_EQ(received().size(), 2u) << "no client-final message";
}

// Covers each way the single-byte answer to the request can turn out, and the modes that send no
// request. For a connect that succeeds, the startup packet must follow on the same connection.
TEST_F(EstablishTest, AnswersToTheSslRequest) {
  struct Case {
    std::string name;
    std::string query;
    std::vector<Step> script;
    std::string error;  // empty: connects
    // Serves both as a count and as an index: with one SSLRequest read first, the startup packet
    // is entry 1; without it, entry 0.
    std::size_t reads_before_startup;
  };
  // Builds a new script per call, since each case gives its script away to a server.
  const auto ok = [] { return std::vector<Step>{Step::read_startup(), Step::write(auth(0)), Step::write(ready('I'))}; };
  auto with = [](std::vector<Step> head, std::vector<Step> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Declining is acceptable to prefer but not to require or verify-full. The client examines one
  // byte of the answer: an ErrorResponse shows up as 0x45, the letter 'E', and a closed connection
  // as 0x00.
  std::vector<Case> cases = {
      {"prefer, server declines", "sslmode=prefer", with({Step::read_exact(8), Step::write(raw("N"))}, ok()), "", 1},
      {"require, server declines", "sslmode=require", {Step::read_exact(8), Step::write(raw("N"))},
       "error occurred while attempting to establish a TLS connection: server does not support TLS", 1},
      {"verify-full, server declines", "sslmode=verify-full", {Step::read_exact(8), Step::write(raw("N"))},
       "error occurred while attempting to establish a TLS connection: server does not support TLS", 1},
      {"answer is an error message", "sslmode=prefer",
       {Step::read_exact(8), Step::write(response('E', "FATAL", "08P01", "no"))},
       "encountered unexpected or invalid data: unexpected response from SSLRequest: 0x45 "
       "(vorn_postgres::connection::tls:95)", 1},
      {"server closes", "sslmode=prefer", {Step::read_exact(8), Step::close()},
       "encountered unexpected or invalid data: unexpected response from SSLRequest: 0x00 "
       "(vorn_postgres::connection::tls:95)", 1},
      {"allow sends no request", "sslmode=allow", ok(), "", 0},
      {"disable sends no request", "sslmode=disable", ok(), "", 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = connect(std::move(c.script), c.query);
    if (c.error.empty()) {
      EXPECT_TRUE(conn) << conn.error().display();
    } else {
      ASSERT_FALSE(conn);
      EXPECT_EQ(conn.error().display(), c.error);
    }
    ASSERT_GE(received().size(), c.reads_before_startup);
    if (c.reads_before_startup) {
      EXPECT_EQ(received()[0], kSslRequest);
    }
    if (c.error.empty()) {
      // The four bytes after the length are the protocol version, 3.0 written as 3 * 65536 =
      // 196608.
      EXPECT_EQ(text(received()[c.reads_before_startup]).substr(4, 4), u32(196608));
    }
  }
}

TEST_F(EstablishTest, PreferWithAFailingHandshakeDoesNotFallBack) {
  // A client certificate without its key fails the handshake; no unencrypted retry follows.
  auto conn = connect({Step::read_exact(8), Step::write(raw("S")), Step::read_exact(1)},
                      "sslmode=prefer&sslcert=/nonexistent.pem");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().display(), "error with configuration: user auth key and certs must be given together");
  EXPECT_EQ(received().size(), 1u) << "nothing after the SSLRequest";
}

// The bound has to hold in each phase, and the error has to name the phase that was waiting when
// time ran out.
TEST_F(EstablishTest, ServerThatStopsAnsweringInAnyPhaseEndsTheConnectWithinItsBound) {
  struct Case {
    std::string name;
    std::string query;
    std::vector<Step> script;
    std::string waited_for;
  };
  const std::string sasl = std::string("SCRAM-SHA-256\0\0", 15);
  // The flood case matters most for the way the timer works: every read succeeds, so a limit
  // restarted at each message would not expire. The bound has to cover the phase as a whole.
  std::vector<Case> cases = {
      {"silent after accept", "sslmode=prefer", {Step::silent()}, "the server's answer to the SSL request"},
      {"'S', then no handshake", "sslmode=require", {Step::read_exact(8), Step::write(raw("S")), Step::silent()},
       "the TLS handshake"},
      {"silent after the startup packet", "sslmode=disable", {Step::read_startup(), Step::silent()},
       "the server to finish startup and authentication"},
      {"silent after the client-first message", "sslmode=disable&password=pw",
       {Step::read_startup(), Step::write(auth(10, sasl)), Step::silent()},
       "the server to finish startup and authentication"},
      {"notices without end before ReadyForQuery", "sslmode=disable",
       {Step::read_startup(), Step::write(auth(0)), Step::flood(response('N', "NOTICE", "00000", "still here"))},
       "the server to finish startup and authentication"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The steady clock is used because a change of the system time must not distort the measured
    // interval.
    const auto start = std::chrono::steady_clock::now();
    auto conn = connect(std::move(c.script), c.query, std::chrono::milliseconds(150));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().display(),
              "error communicating with database: connect timed out after 150ms waiting for " + c.waited_for +
                  " (connect_timeout)");
    EXPECT_EQ(conn.error().as<Error::Io>()->error.kind(), IoErrorKind::TimedOut);
    // The lower limit rules out an early failure reported as a timeout. The upper one leaves room
    // for a slow machine while still catching a wait that ignores the 150 ms.
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::milliseconds(900));
  }
}

TEST_F(EstablishTest, ConnectTimeoutOfTheUrlAndTheEnvironmentIsReadAsLibpqReadsIt) {
  struct Case {
    std::string env;  // PGCONNECT_TIMEOUT, empty: unset
    std::string url;  // the connect_timeout parameter, empty: absent
    std::optional<long> millis;  // none: not set
  };
  // A URL value wins over the environment: 20 with 3 gives 3000 ms. One second is raised to two, a
  // negative value becomes 0, and 0 stays distinct from not set. Text in the environment that is
  // no integer is ignored.
  const Case cases[] = {
      {"", "", std::nullopt},     {"", "10", 10'000},     {"", " +7 ", 7'000}, {"", "1", 2'000},
      {"", "0", 0},               {"", "-5", 0},          {"20", "", 20'000},  {"20", "3", 3'000},
      {"abc", "", std::nullopt},  {"1.5", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env + " / " + c.url);
    // Scoped to one iteration so that a value set for one case does not reach the next.
    ScopedEnv scoped;
    if (c.env.empty()) scoped.unset("PGCONNECT_TIMEOUT");
    else scoped.set("PGCONNECT_TIMEOUT", c.env);
    auto options = PgConnectOptions::from_str(c.url.empty() ? "postgres://h/" : "postgres://h/?connect_timeout=" + c.url);
    ASSERT_TRUE(options) << options.error().display();
    std::optional<long> millis;
    if (options->get_connect_timeout()) millis = static_cast<long>(options->get_connect_timeout()->count());
    EXPECT_EQ(millis, c.millis);
  }
  // The URL is stricter than the environment: 1.5 is ignored there but is an error here. A
  // parameter that is present but empty is an error too, unlike an absent one.
  for (std::string_view bad : {"", "1.5", "ten", "99999999999", "5s"}) {
    auto options = PgConnectOptions::from_str("postgres://h/?connect_timeout=" + std::string(bad));
    ASSERT_FALSE(options) << bad;
    EXPECT_EQ(options.error().display(), fmt::format("error with configuration: invalid integer value \"{}\" for "
                                                     "connection option \"connect_timeout\"", bad));
  }
}

TEST_F(EstablishTest, DescribeBoundAsksForALockTimeoutUnlessTheOptionsSetOne) {
  struct Case {
    std::string query;
    std::string options;  // the startup parameter sent, empty: none
  };
  // deadlock_timeout contains the other name but is a different setting, so the lock timeout is
  // still added. Attached -c, dashes for underscores, the long form, capitals and the bracketed
  // URL form all count as setting it, and even 0 is left alone.
  const Case cases[] = {
      {"sslmode=disable", "-c lock_timeout=1000"},
      {"sslmode=disable&options=-c+search_path%3Dapp", "-c search_path=app -c lock_timeout=1000"},
      {"sslmode=disable&options=-c+deadlock_timeout%3D5s", "-c deadlock_timeout=5s -c lock_timeout=1000"},
      {"sslmode=disable&options=-c+lock_timeout%3D5s", "-c lock_timeout=5s"},
      {"sslmode=disable&options=-clock-timeout%3D5s", "-clock-timeout=5s"},
      {"sslmode=disable&options=--LOCK_TIMEOUT%3D0", "--LOCK_TIMEOUT=0"},
      {"sslmode=disable&options[lock_timeout]=7s", "-c lock_timeout=7s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // The connection is built by hand instead of through connect() because the describe bound must
    // be set between parsing the URL and establishing.
    servers_.emplace_back(std::make_unique<FakeServer>(
        std::vector<Step>{Step::read_startup(), Step::write(auth(0)), Step::write(ready('I'))}));
    auto options = PgConnectOptions::from_str(
        fmt::format("postgres://alice@127.0.0.1:{}/app?{}", servers_.back()->port(), c.query));
    ASSERT_TRUE(options) << options.error().display();
    // A bound of 2000 ms leads to the lock timeout of 1000 expected above, so a lock wait ends on
    // the server before the client gives up.
    options->describe_timeout(std::chrono::milliseconds(2000));
    auto conn = run_on<Result<PgConnection>>([&] { return PgConnection::establish(*options); });
    ASSERT_TRUE(conn) << conn.error().display();
    // Matching up to the end of the packet also catches a second lock_timeout appended after the
    // caller's own.
    EXPECT_TRUE(text(received()[0]).ends_with("options\0"s + c.options + "\0\0"s)) << text(received()[0]);
  }
  auto plain = PgConnectOptions::from_str("postgres://h/?options=-c+a%3D1").value();
  EXPECT_EQ(plain.startup_options(), "-c a=1") << "no describe bound, no lock_timeout";
}

}  // namespace
}  // namespace vorn::postgres
