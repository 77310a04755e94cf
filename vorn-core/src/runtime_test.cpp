/*
 * Exercises the async runtime through `block_on`, `spawn_blocking` and `fs::read`. The calling
 * thread drives the io_context itself, closures run on pool threads, and their results come back
 * to the waiting task on the calling thread. The runtime is one object shared by the whole
 * process, so a failure must leave it usable: the tests of nesting and of a stuck task end with a
 * fresh `block_on`.
 */
#include "vorn/core/runtime.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/internal_bug.h"

namespace vorn {
namespace {

using testing::internal_bug_text;

// The answer depends on a thread-local flag that `block_on` sets, so a pool thread says false even
// while the runtime is busy on another thread.
TEST(Runtime, AvailableOnlyInsideBlockOn) {
  EXPECT_FALSE(rt::available());
  EXPECT_TRUE(rt::block_on([]() -> Task<bool> { co_return rt::available(); }()));
  EXPECT_FALSE(rt::available());
  // Not on a blocking-pool thread either.
  EXPECT_FALSE(rt::block_on([]() -> Task<bool> {
    co_return co_await rt::spawn_blocking([] { return rt::available(); }).join();
  }()));
}

TEST(Runtime, TasksAreLazy) {
  int runs = 0;
  // The counter is a parameter, not a capture: parameters are kept in the coroutine frame, while
  // this temporary closure is gone before the task runs.
  auto task = [](int& n) -> Task<int> {
    ++n;
    co_return 7;
  }(runs);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(rt::block_on(std::move(task)), 7);
  EXPECT_EQ(runs, 1);
}

// The `co_return` after `bug` makes the lambda a coroutine, so the exception is thrown inside the
// running task and not while the argument is built. Nesting is refused before the run lock is
// taken; locking first would make the thread wait for itself.
TEST(Runtime, BlockOnPassesExceptionsAndRefusesNesting) {
  EXPECT_EQ(internal_bug_text([] { rt::block_on([]() -> Task<void> { bug("inside"); co_return; }()); }),
            "BUG: inside");
  EXPECT_EQ(internal_bug_text([] {
              rt::block_on([]() -> Task<void> {
                rt::block_on([]() -> Task<void> { co_return; }());
                co_return;
              }());
            }),
            "BUG: block_on called from inside the runtime");
  // The runtime is usable after both.
  EXPECT_EQ(rt::block_on([]() -> Task<int> { co_return 1; }()), 1);
}

// With no pending operation the io_context runs out of work, and `run_until` reports that instead
// of sleeping.
TEST(Runtime, ATaskWaitingOnNothingIsAnInternalBugNotAHang) {
  // A handle whose closure was never spawned: nothing will ever complete it.
  auto state = std::make_shared<rt::detail::JoinState<int>>();
  EXPECT_EQ(internal_bug_text([&] { rt::block_on(rt::JoinHandle<int>(state).join()); }),
            "BUG: block_on: the task waits on nothing that could wake it");
  state->waiter.release();  // destroys the suspended task
  EXPECT_EQ(rt::block_on([]() -> Task<int> { co_return 2; }()), 2);
}

// `block_on` holds the run lock until its task is done, even while the task waits on the pool. So
// `most` stays 1, and four results of 1 add up to 4. `body` has captures, so it must outlive its
// coroutines; the joins ensure that.
TEST(Runtime, BlockOnFromSeveralThreadsTakesTurns) {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  auto body = [&]() -> Task<int> {
    int now = ++inside;
    most = std::max(most.load(), now);
    // Wait on the pool so that another thread could run the io_context meanwhile.
    int v = co_await rt::spawn_blocking([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return 1;
    }).join();
    --inside;
    co_return v;
  };
  std::vector<std::thread> threads;
  std::atomic<int> total{0};
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { total += rt::block_on(body()); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(total, 4);
  EXPECT_EQ(most, 1);
}

TEST(SpawnBlocking, RunsOnThePoolAndCompletesOnTheRuntimeThread) {
  auto ids = rt::block_on([]() -> Task<std::vector<std::thread::id>> {
    std::thread::id closure = co_await rt::spawn_blocking([] { return std::this_thread::get_id(); }).join();
    // Evaluated after the await, so the second id is that of the thread that resumed the task.
    co_return std::vector<std::thread::id>{closure, std::this_thread::get_id()};
  }());
  EXPECT_NE(ids[0], std::this_thread::get_id());
  EXPECT_EQ(ids[1], std::this_thread::get_id());
}

TEST(SpawnBlocking, AClosureWithoutAResultIsAwaitedForItsEffect) {
  std::atomic<int> effect{0};
  rt::block_on([](std::atomic<int>& e) -> Task<void> {
    auto handle = rt::spawn_blocking([&e] { e = 5; });
    co_await std::move(handle).join();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros contain a plain `return`, which a
    // coroutine may not use.
    EXPECT_EQ(e, 5);
  }(effect));
}

// The text lacks the "BUG: " prefix because the exception is raised again through `panic`, not
// `bug`.
TEST(SpawnBlocking, AThrowingClosureIsRaisedAgainAsAPanic) {
  EXPECT_EQ(internal_bug_text([] {
              rt::block_on([]() -> Task<int> {
                co_return co_await rt::spawn_blocking([]() -> int { throw std::runtime_error("disk on fire"); }).join();
              }());
            }),
            "spawned task panicked: disk on fire");
}

TEST(SpawnBlocking, OutsideTheRuntimeReleasesTheClosureUnrunAndStops) {
  // The closure becomes the sole owner, so an expired `watch` proves that the closure itself was
  // destroyed.
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  bool ran = false;
  std::string text = internal_bug_text([&] {
    (void)rt::spawn_blocking([held = std::move(held), &ran] {
      ran = true;
      return *held;
    });
  });
  EXPECT_EQ(text, "this functionality requires a context of vorn's async runtime: run it inside vorn::rt::block_on");
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());
}

TEST(SpawnBlocking, AnUnjoinedHandleLetsTheClosureFinish) {
  std::atomic<bool> ran{false};
  rt::block_on([](std::atomic<bool>& flag) -> Task<void> {
    (void)rt::spawn_blocking([&flag] { return flag = true; });
    co_return;
  }(ran));
  // The completion keeps the runtime's work count up until it is delivered.
  rt::block_on([]() -> Task<void> { co_await rt::spawn_blocking([] { return 0; }).join(); }());
  // Waits at most 200 times 5 ms, one second, since the closure may still be running on the pool
  // after `block_on` returns.
  for (int i = 0; i < 200 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(ran);
}

class FsRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("vorn_fs_read_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FsRead, ReadsWholeFilesAndReportsTheOsError) {
  std::ofstream(dir_ / "empty").close();
  std::string big(100000, 'x');
  // A NUL as the last byte shows that the content is carried by length and not cut like a C
  // string.
  big[99999] = '\0';
  // The temporary stream is closed at the end of the statement, so the bytes are flushed before
  // the read below.
  std::ofstream(dir_ / "big", std::ios::binary) << big;
  auto read = [](std::filesystem::path p) { return rt::block_on(fs::read(std::move(p))); };

  auto empty = read(dir_ / "empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
  auto whole = read(dir_ / "big");
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, big);
  auto missing = read(dir_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
  auto directory = read(dir_);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().kind(), IoErrorKind::IsADirectory);
}

}  // namespace
}  // namespace vorn
