#include "vorn/core/runtime.h"

#include <chrono>
#include <mutex>

#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution/blocking.hpp>
#include <asio/execution/context.hpp>

#include "vorn/core/fs.h"

namespace vorn::rt {
namespace {

// The executor of the tasks that block_on runs: the runtime's io_context, with two differences
// from the io_context's own executor. It keeps no count of outstanding work (co_spawn asks for
// one, as a preference it may ignore), so the io_context runs out of work exactly when the tasks
// wait on nothing that could wake them: their pending operations and queued handlers count by
// themselves. And while a ParkedTask is being released on the calling thread it runs submitted
// work at once, so that the frames asio unwinds through the executor are gone when the release
// returns.
class TaskExecutor {
 public:
  explicit TaskExecutor(asio::io_context& io, bool never = false) noexcept : io_(&io), never_(never) {}

  asio::io_context& query(asio::execution::context_t) const noexcept { return *io_; }
  TaskExecutor require(asio::execution::blocking_t::never_t) const noexcept { return TaskExecutor(*io_, true); }
  TaskExecutor require(asio::execution::blocking_t::possibly_t) const noexcept { return TaskExecutor(*io_, false); }

  template <class F>
  void execute(F&& f) const {
    if (vorn::detail::releasing_parked_task()) {
      std::forward<F>(f)();
    } else if (never_) {
      asio::post(io_->get_executor(), std::forward<F>(f));
    } else {
      asio::dispatch(io_->get_executor(), std::forward<F>(f));
    }
  }

  friend bool operator==(const TaskExecutor& a, const TaskExecutor& b) noexcept {
    return a.io_ == b.io_ && a.never_ == b.never_;
  }

 private:
  asio::io_context* io_;
  bool never_;  // blocking.never: never runs `f` inside execute() (except in a release)
};

struct Runtime {
  asio::io_context io{1};
  // Held by the thread that runs `io`.
  std::mutex run_lock;
};

// Both built once on first use and never destroyed: pool threads and pending handlers must not
// be torn down by static destruction while the compiler unloads us.
Runtime& runtime() {
  static Runtime* rt = new Runtime;
  return *rt;
}

asio::thread_pool& pool() {
  static asio::thread_pool* p = new asio::thread_pool(2);
  return *p;
}

// How long block_on polls for a handler before it sleeps in the kernel. A describe's replies
// come within about a millisecond; a thread that sleeps for them leaves its core idle, and the
// compiler it runs in resumes slower on cold caches (an online `cargo check` of 200 queries
// took 17% longer). A longer wait costs this much CPU once, then sleeps.
constexpr std::chrono::microseconds kPollBeforeSleep{1000};

// Runs ready handlers for up to `budget`: true once one ran, false when none did in time or
// nothing is left to wait on (the io_context stopped, which run_one then reports).
bool poll_for(asio::io_context& io, std::chrono::microseconds budget) {
  const auto until = std::chrono::steady_clock::now() + budget;
  do {
    if (io.poll_one() > 0) return true;
    if (io.stopped()) return false;
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

thread_local bool in_block_on = false;
thread_local bool on_blocking_pool = false;

}  // namespace

asio::io_context& io_context() { return runtime().io; }

bool available() { return in_block_on && runtime().io.get_executor().running_in_this_thread(); }

namespace detail {

void missing_rt_panic() {
  panic("this functionality requires a context of vorn's async runtime: run it inside vorn::rt::block_on");
}

void spawned_task_panicked(const std::string& what) { panic("spawned task panicked: " + what); }

asio::thread_pool& blocking_pool() { return pool(); }

void spawn_task(Task<void> body, std::shared_ptr<BlockOnEnd> end) {
  asio::co_spawn(TaskExecutor(runtime().io), std::move(body), [end = std::move(end)](std::exception_ptr e) {
    end->failure = std::move(e);
    end->done = true;
  });
}

BlockingThreadScope::BlockingThreadScope() { on_blocking_pool = true; }
BlockingThreadScope::~BlockingThreadScope() { on_blocking_pool = false; }

struct BlockOnScope::Lock {
  std::unique_lock<std::mutex> guard;
};

BlockOnScope::BlockOnScope() {
  if (in_block_on) bug("block_on called from inside the runtime");
  if (on_blocking_pool) bug("block_on called from a blocking-pool closure");
  lock_ = std::make_unique<Lock>(Lock{std::unique_lock<std::mutex>(runtime().run_lock)});
  in_block_on = true;
  runtime().io.restart();
}

BlockOnScope::~BlockOnScope() { in_block_on = false; }

void BlockOnScope::run_until(const bool& done) {
  asio::io_context& io = runtime().io;
  while (!done) {
    if (poll_for(io, kPollBeforeSleep)) continue;
    if (io.run_one() == 0 && !done) {
      io.restart();
      bug("block_on: the task waits on nothing that could wake it");
    }
  }
  // Finish what the task left ready, such as the release of abandoned coroutine frames.
  io.restart();
  io.poll();
}

}  // namespace detail
}  // namespace vorn::rt

namespace vorn::fs {

namespace {
// Outside the coroutine: g++ 12 destroys a lambda's init-capture twice when the lambda is made
// inside a coroutine body from a coroutine parameter.
rt::JoinHandle<Expected<std::string, IoError>> spawn_read(std::filesystem::path path) {
  return rt::spawn_blocking([path = std::move(path)] { return read_file(path); });
}
}  // namespace

Task<Expected<std::string, IoError>> read(std::filesystem::path path) {
  co_return co_await spawn_read(std::move(path)).join();
}

}  // namespace vorn::fs
