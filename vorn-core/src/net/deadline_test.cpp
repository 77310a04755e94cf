#include "vorn/core/net/deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <asio/experimental/as_tuple.hpp>
#include <asio/local/connect_pair.hpp>

#include "vorn/core/net/socket.h"
#include "vorn/core/runtime.h"

namespace vorn::net {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// One read from a stream whose peer writes nothing: it ends only when its wait is cancelled.
Task<IoResult<std::size_t>> read_silent_peer(UnixStream& stream) {
  BytesMut buf;
  co_return co_await stream.read(buf);
}

Task<int> answer_after(milliseconds pause) {
  asio::steady_timer timer(co_await asio::this_coro::executor, pause);
  co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  co_return 42;
}

// One end of a socket pair whose other end stays silent.
class DeadlineTest : public ::testing::Test {
 protected:
  DeadlineTest() : peer_(rt::io_context()), stream_(pair_with(peer_)) {}
  static UnixStream pair_with(asio::local::stream_protocol::socket& peer) {
    asio::local::stream_protocol::socket ours(rt::io_context());
    asio::local::connect_pair(ours, peer);
    return UnixStream(std::move(ours));
  }

  asio::local::stream_protocol::socket peer_;
  UnixStream stream_;
};

TEST_F(DeadlineTest, CancelsTheWaitInProgressWhenTheLimitPasses) {
  UnixStream& stream = stream_;
  Deadline deadline(milliseconds(80));
  const auto start = Clock::now();
  IoResult<std::size_t> read = rt::block_on(run_until(deadline, read_silent_peer(stream)));
  const auto took = Clock::now() - start;
  ASSERT_FALSE(read) << "the read has nothing to return";
  EXPECT_TRUE(deadline.expired());
  EXPECT_GE(took, milliseconds(80));
  EXPECT_LT(took, milliseconds(600));
  // Once passed, check() fails at once, also for a task that never waits.
  auto checked = deadline.check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind(), IoErrorKind::TimedOut);
}

// A closure on the blocking pool outlasts the limit, then the task reads from a silent peer.
Task<IoResult<std::size_t>> sleep_then_read(UnixStream& stream) {
  co_await rt::spawn_blocking([] { std::this_thread::sleep_for(milliseconds(120)); }).join();
  co_return co_await read_silent_peer(stream);
}

TEST_F(DeadlineTest, WaitBegunAfterTheLimitPassedEndsAtOnce) {
  UnixStream& stream = stream_;
  Deadline deadline(milliseconds(30));
  const auto start = Clock::now();
  IoResult<std::size_t> read = rt::block_on(run_until(deadline, sleep_then_read(stream)));
  ASSERT_FALSE(read);
  EXPECT_TRUE(deadline.expired());
  EXPECT_LT(Clock::now() - start, milliseconds(600)) << "the read after the closure must not wait";
}

TEST(Deadline, TaskThatEndsInTimeKeepsItsValue) {
  Deadline deadline(milliseconds(300));
  const auto start = Clock::now();
  EXPECT_EQ(rt::block_on(run_until(deadline, answer_after(milliseconds(5)))), 42);
  EXPECT_LT(Clock::now() - start, milliseconds(250)) << "the run does not wait for its timer";
  EXPECT_FALSE(deadline.expired());
  EXPECT_TRUE(deadline.check());
}

TEST(Deadline, CheckFailsOnceTheLimitPassedWithoutAnyWait) {
  Deadline deadline(milliseconds(0));
  auto checked = deadline.check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind(), IoErrorKind::TimedOut);
  EXPECT_TRUE(deadline.expired());
}

}  // namespace
}  // namespace vorn::net
