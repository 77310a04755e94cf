// The cached PostgreSQL sessions of the blocking describe, against a throwaway server of the
// test's own (tools/pg-test-server, found through VORN_TEST_PG_SCRIPT), which it restarts, and
// against a listener that never answers.

#include "database/pg_describe.h"
#include "vorn/core/runtime.h"

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace vorn::macros::database {
namespace {

// The server started by the script, stopped again at the end of the test.
class OwnServer {
 public:
  explicit OwnServer(std::string script) : script_(std::move(script)) {
    std::FILE* out = ::popen((script_ + " start --no-tls --prefix VORN_OWN_").c_str(), "r");
    if (!out) return;
    char line[1024];
    while (std::fgets(line, sizeof line, out)) {
      std::string text(line);
      auto eq = text.find('=');
      auto open = text.find('\'');
      auto close = text.rfind('\'');
      if (!text.starts_with("export VORN_OWN_") || eq == std::string::npos || open == close) continue;
      vars_[text.substr(16, eq - 16)] = text.substr(open + 1, close - open - 1);
    }
    ::pclose(out);
  }
  ~OwnServer() {
    if (!dir().empty()) run("stop");
  }
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;

  std::string dir() const { return vars_.count("DIR") ? vars_.at("DIR") : ""; }
  std::string url() const { return vars_.count("URL") ? vars_.at("URL") : ""; }
  bool run(const std::string& command) const { return std::system((script_ + " " + command + " " + dir()).c_str()) == 0; }

 private:
  std::string script_;
  std::map<std::string, std::string> vars_;
};

std::uint32_t backend_of(Poisonable<PgSessions>& sessions, const std::string& url) {
  auto open = sessions.lock();
  auto it = open->find(url);
  return it == open->end() ? 0 : it->second.backend_pid();
}

bool has_session(Poisonable<PgSessions>& sessions, const std::string& url) { return sessions.lock()->contains(url); }

TEST(CachingDescribeBlocking, ServerRestartBetweenTwoDescribesReconnectsOnce) {
  const char* script = std::getenv("VORN_TEST_PG_SCRIPT");
  if (!script) {
    if (std::getenv("CI")) FAIL() << "no PostgreSQL test server script (VORN_TEST_PG_SCRIPT); start tools/pg-test-server";
    GTEST_SKIP() << "no PostgreSQL test server script (VORN_TEST_PG_SCRIPT); start tools/pg-test-server";
  }
  OwnServer server(script);
  ASSERT_FALSE(server.url().empty()) << "the test server did not start";
  Poisonable<PgSessions> sessions(LockLevel::pg_sessions);
  CachingDescribeBlocking cache(sessions);
  const std::string url = server.url();

  auto first = cache.describe("SELECT 1 AS one", url);
  ASSERT_TRUE(first) << first.error().display();
  const std::uint32_t pid = backend_of(sessions, url);
  ASSERT_NE(pid, 0u);

  // A database error keeps the session.
  auto bad = cache.describe("SELEC 1", url);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), Error::Kind::Database);
  EXPECT_EQ(backend_of(sessions, url), pid);

  // The restart ends the cached session under the cache's feet; the next describe notices,
  // connects again once and succeeds.
  ASSERT_TRUE(server.run("restart"));
  auto second = cache.describe("SELECT 2 AS two", url);
  ASSERT_TRUE(second) << second.error().display();
  ASSERT_EQ(second->columns.size(), 1u);
  EXPECT_EQ(second->columns[0].name(), "two");
  const std::uint32_t new_pid = backend_of(sessions, url);
  EXPECT_NE(new_pid, 0u);
  EXPECT_NE(new_pid, pid);

  // Every restart earns its reconnect; another URL text is another session.
  ASSERT_TRUE(server.run("restart"));
  auto third = cache.describe("SELECT 3", url);
  EXPECT_TRUE(third) << third.error().display();
  const std::string other = url + "?application_name=other";
  ASSERT_TRUE(cache.describe("SELECT 4", other));
  EXPECT_NE(backend_of(sessions, other), backend_of(sessions, url));
  // A connect that fails leaves no session behind.
  auto refused = cache.describe("SELECT 1", "postgres://vorn_trust@127.0.0.1:1/postgres");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(has_session(sessions, "postgres://vorn_trust@127.0.0.1:1/postgres"));
}

TEST(CachingDescribeBlocking, ServerThatNeverAnswersFailsTheDescribeWithinTheConnectBound) {
  // Listening is enough: the kernel completes the connect, and nothing ever answers.
  asio::ip::tcp::acceptor silent(rt::io_context(), asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  Poisonable<PgSessions> sessions(LockLevel::pg_sessions);
  CachingDescribeBlocking cache(sessions, DescribeBounds{std::chrono::milliseconds(150), std::chrono::milliseconds(150)});
  const std::string url = fmt::format("postgres://vorn@127.0.0.1:{}/app?sslmode=prefer", silent.local_endpoint().port());
  // The cache's bound serves when the environment sets none.
  const char* ambient = std::getenv("PGCONNECT_TIMEOUT");
  const std::optional<std::string> saved = ambient ? std::optional<std::string>(ambient) : std::nullopt;
  ::unsetenv("PGCONNECT_TIMEOUT");
  const auto start = std::chrono::steady_clock::now();
  auto described = cache.describe("SELECT 1", url);
  const auto took = std::chrono::steady_clock::now() - start;
  if (saved) ::setenv("PGCONNECT_TIMEOUT", saved->c_str(), 1);
  ASSERT_FALSE(described);
  EXPECT_EQ(described.error().display(),
            "error communicating with database: connect timed out after 150ms waiting for the server's answer to the "
            "SSL request (connect_timeout)");
  EXPECT_LT(took, std::chrono::milliseconds(900));
  EXPECT_FALSE(has_session(sessions, url));
}

}  // namespace
}  // namespace vorn::macros::database
