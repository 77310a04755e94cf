#include "vorn/core/runtime.h"

#include <mutex>

#include "vorn/core/fs.h"

namespace vorn::rt {
namespace {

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
