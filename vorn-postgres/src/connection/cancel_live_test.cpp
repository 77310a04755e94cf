// The describe bound against the throwaway server while another session holds a lock on the
// table the query reads: the server's own lock_timeout ends the wait, or, with lock_timeout
// switched off by the user, the bound does and the cancel request stops the waiting backend.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "testing/session.h"
#include "vorn/core/query.h"
#include "vorn/postgres/postgres.h"

namespace vorn::postgres {
namespace {

using namespace testing;
using std::chrono::milliseconds;

// Backends of the server waiting for a lock.
std::string lock_waiters(PgConnection& conn) {
  auto count = rt::block_on(
      query_scalar<Postgres, std::string>("SELECT count(*)::text FROM pg_stat_activity WHERE wait_event_type = 'Lock'")
          .fetch_one(conn));
  if (!count) throw std::runtime_error(count.error().display());
  return *count;
}

TEST(DescribeBoundLive, LockHeldByAnotherSessionEndsWithTheServersErrorOrTheBound) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  Scratch scratch(server, "lockwait");
  exec(scratch.conn(), fmt::format("CREATE TABLE {}.locked (id int4)", scratch.name()));
  // A migration's ALTER TABLE would hold this lock; the holder stays in its block.
  PgConnection holder = connect_live(superuser_url(server));
  exec(holder, fmt::format("BEGIN; LOCK TABLE {}.locked IN ACCESS EXCLUSIVE MODE", scratch.name()));

  struct Case {
    std::string name;
    std::string params;
    std::string error_start;
    bool broken;
  };
  const Case cases[] = {
      {"the lock_timeout the session asks for", "", "error returned from database: canceling statement due to lock timeout",
       false},
      {"the bound, with lock_timeout switched off by the user", "&options[lock_timeout]=0",
       "error communicating with database: timed out after 800ms waiting for the server to describe the query", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = PgConnectOptions::from_str(scratch.url(server) + c.params);
    ASSERT_TRUE(options) << options.error().display();
    options->describe_timeout(milliseconds(800));
    auto conn = rt::block_on(PgConnection::establish(*options));
    ASSERT_TRUE(conn) << conn.error().display();
    const auto start = std::chrono::steady_clock::now();
    auto described = rt::block_on(conn->describe("SELECT id FROM locked"));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(described);
    EXPECT_TRUE(described.error().display().starts_with(c.error_start)) << described.error().display();
    EXPECT_LT(took, milliseconds(2000));
    EXPECT_EQ(conn->is_broken(), c.broken);
    // Nobody is left waiting for the lock: the server ended the wait, or the cancel request did.
    std::string waiting = lock_waiters(scratch.conn());
    for (int i = 0; i < 50 && waiting != "0"; ++i) {
      std::this_thread::sleep_for(milliseconds(20));
      waiting = lock_waiters(scratch.conn());
    }
    EXPECT_EQ(waiting, "0");
  }
  exec(holder, "ROLLBACK");
}

}  // namespace
}  // namespace vorn::postgres
