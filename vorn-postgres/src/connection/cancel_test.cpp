// The describe bound of a session against a scripted server that stops answering: the wait ends
// in time, the session is broken, and the cancel request reaches the server over a connection of
// its own, carrying the session's backend key.

#include "connection/cancel.h"

#include <gtest/gtest.h>

#include <chrono>

#include "connection/inner.h"
#include "testing/env.h"
#include "testing/fake_server.h"
#include "vorn/postgres/connection.h"

namespace vorn::postgres {
namespace {

using namespace testing;
using std::chrono::milliseconds;

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The session's start: trust, backend key 42/99, idle.
std::vector<Step> session(std::vector<Step> then) {
  std::vector<Step> script{Step::read_startup(), Step::write(auth(0)), Step::write(backend('K', u32(42) + u32(99))),
                           Step::write(ready('I'))};
  script.insert(script.end(), then.begin(), then.end());
  return script;
}

TEST(DescribeBound, ServerThatStopsAnsweringIsCancelledAndTheSessionBroken) {
  ScopedEnv env;
  for (const char* v : {"PGPASSWORD", "PGOPTIONS", "PGCONNECT_TIMEOUT", "PGSSLMODE"}) env.unset(v);
  struct Case {
    std::string name;
    std::string sql;
    std::vector<Step> describe;
    std::string sent_last;  // a text the client sent before the server fell silent
  };
  // A parameter of a type not built in sends the client to the catalog.
  const auto described_with_custom_type =
      concat({backend('1', ""), backend('t', std::string("\0\1", 2) + u32(90001)), backend('n', ""), ready('I')});
  std::vector<Case> cases = {
      {"silent at Parse", "SELECT 1", {Step::silent()}, "SELECT 1"},
      {"silent during a catalog query", "INSERT INTO t VALUES ($1)",
       {Step::read_message(), Step::read_message(), Step::read_message(), Step::write(described_with_custom_type),
        Step::silent()},
       "FROM pg_catalog.pg_type"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server(std::vector<std::vector<Step>>{session(std::move(c.describe)), {Step::read_exact(16)}});
    auto options = PgConnectOptions::from_str(fmt::format("postgres://alice@127.0.0.1:{}/app?sslmode=disable", server.port()));
    ASSERT_TRUE(options);
    options->describe_timeout(milliseconds(150));
    auto conn = run_on<Result<PgConnection>>([&] { return PgConnection::establish(*options); });
    ASSERT_TRUE(conn) << conn.error().display();

    const auto start = std::chrono::steady_clock::now();
    auto described = run_on<Result<Describe<Postgres>>>([&] { return conn->describe(c.sql); });
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(described);
    EXPECT_EQ(described.error().display(),
              "error communicating with database: timed out after 150ms waiting for the server to describe the query "
              "(a lock held by another session, or a server that stopped answering); the server was asked to cancel "
              "it, and the next query connects anew");
    EXPECT_GE(took, milliseconds(150));
    EXPECT_LT(took, milliseconds(900));
    EXPECT_TRUE(conn->is_broken());
    // The cancel request: length 16, code 80877102, process id 42, secret key 99.
    ASSERT_EQ(server.received(1).size(), 1u);
    EXPECT_EQ(server.received(1)[0], raw(u32(16) + u32(80877102) + u32(42) + u32(99)));

    *conn = PgConnection(nullptr);  // hangs up: the silent server records what it got
    run_on<bool>([]() -> Task<bool> { co_return true; });
    ASSERT_FALSE(server.received(0).empty());
    const std::vector<std::uint8_t>& last = server.received(0).back();
    EXPECT_NE(std::string(last.begin(), last.end()).find(c.sent_last), std::string::npos);
  }
}

}  // namespace
}  // namespace vorn::postgres
