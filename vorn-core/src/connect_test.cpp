/*
 * Checks, with a fake connection and its options, that connect parses the text during the call and
 * opens the connection when the returned task is run. The two fakes name each other, so the
 * options' connect is declared inside the class and defined once the connection type is complete.
 * Static counters record parses and connects, and they carry over between calls, so the test
 * compares them with a reading taken just before.
 */
#include "vorn/core/connect.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "vorn/core/runtime.h"

namespace vorn {
namespace {

struct FakeConnection;

// Options that count parses and connects; "fake://up" connects, "fake://down" fails to.
struct FakeOptions {
  using Connection = FakeConnection;
  std::string host;
  static inline int parses = 0;
  static inline int connects = 0;

  static Result<FakeOptions> from_str(std::string_view url) {
    ++parses;
    if (url.substr(0, 7) != "fake://") return unexpected(Error::config(BoxDynError("relative URL without a base")));
    return FakeOptions{std::string(url.substr(7))};
  }
  Task<Result<FakeConnection>> connect() const;
};

struct FakeConnection {
  using Options = FakeOptions;
  std::string host;
};

Task<Result<FakeConnection>> FakeOptions::connect() const {
  // Counted before the host check, so a failed attempt counts too.
  ++connects;
  if (host == "down")
    co_return unexpected(Error(IoError::from_errno(111)));
  co_return FakeConnection{host};
}

static_assert(Connection<FakeConnection>);

TEST(Connect, ParsesAtOnceAndConnectsWhenAwaited) {
  struct Case {
    const char* url;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"fake://up", "connected to up"},
      {"not a url", "error with configuration: relative URL without a base"},
      {"fake://down", "error communicating with database: Connection refused (os error 111)"},
  };
  for (const Case& c : cases) {
    int parses = FakeOptions::parses, connects = FakeOptions::connects;
    auto url = std::make_unique<std::string>(c.url);
    Task<Result<FakeConnection>> task = connect<FakeConnection>(*url);
    url.reset();  // the text need not outlive the call
    EXPECT_EQ(FakeOptions::parses, parses + 1) << c.url;
    EXPECT_EQ(FakeOptions::connects, connects) << c.url;
    Result<FakeConnection> conn = rt::block_on(std::move(task));
    EXPECT_EQ(conn ? "connected to " + conn->host : conn.error().display(), c.outcome) << c.url;
    // rfind at position 0 tests for a prefix: the configuration outcome gives 0, so no connect is
    // expected, while the "down" outcome gives npos and expects one.
    bool parsed = c.outcome.rfind("error with configuration", 0) != 0;
    EXPECT_EQ(FakeOptions::connects, connects + (parsed ? 1 : 0)) << c.url;
  }
}

TEST(Connect, ConnectWithIsTheOptionsOwnConnect) {
  FakeOptions options{"up"};
  auto conn = rt::block_on(connect_with<FakeConnection>(options));
  ASSERT_TRUE(conn);
  EXPECT_EQ(conn->host, "up");
}

}  // namespace
}  // namespace vorn
