#pragma once
// The async runtime: one process-wide io_context, built on first use and run only by block_on on
// the calling thread (one thread at a time; concurrent callers wait their turn), and a small
// blocking pool for host-name resolution and file reads. Every Task runs on the thread inside
// block_on; spawn_blocking closures run on a pool thread and complete back on that thread.

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "vorn/core/bug.h"
#include "vorn/core/io_error.h"
#include "vorn/core/parked_task.h"
#include "vorn/core/result.h"
#include "vorn/core/task.h"

namespace vorn::rt {

// The runtime's io_context; building it on first use. Sockets and timers are made on it.
asio::io_context& io_context();
inline asio::any_io_executor executor() { return io_context().get_executor(); }

// True when the calling thread is inside the runtime, i.e. running a task under block_on.
bool available();

namespace detail {
[[noreturn]] void missing_rt_panic();
asio::thread_pool& blocking_pool();
// Marks the calling thread as a blocking-pool thread while a closure runs there.
struct BlockingThreadScope {
  BlockingThreadScope();
  ~BlockingThreadScope();
  BlockingThreadScope(const BlockingThreadScope&) = delete;
  BlockingThreadScope& operator=(const BlockingThreadScope&) = delete;
};

// One run of the runtime on the calling thread: refuses nesting and pool threads, waits for
// any other thread's run to end, and drives the io_context until *done.
class BlockOnScope {
 public:
  BlockOnScope();
  ~BlockOnScope();
  BlockOnScope(const BlockOnScope&) = delete;
  BlockOnScope& operator=(const BlockOnScope&) = delete;
  // Runs handlers until `done`; a task left waiting on nothing is an InternalBug.
  void run_until(const bool& done);

 private:
  struct Lock;
  std::unique_ptr<Lock> lock_;
};

// How block_on's task ended: what it threw, and whether it has.
struct BlockOnEnd {
  std::exception_ptr failure;
  bool done = false;
};
template <class T>
struct BlockOnState : BlockOnEnd {
  std::optional<T> value;
};

// Spawns `body` as a task of the runtime, its end recorded in `end`.
void spawn_task(Task<void> body, std::shared_ptr<BlockOnEnd> end);

template <class T>
Task<void> block_on_body(Task<T> task, std::shared_ptr<BlockOnState<T>> state) {
  state->value.emplace(co_await std::move(task));
}
inline Task<void> block_on_body(Task<void> task, std::shared_ptr<BlockOnState<bool>> state) {
  co_await std::move(task);
  state->value.emplace(true);
}
}  // namespace detail

// Releases `values` and throws InternalBug saying that the functionality needs the runtime.
// Called by runtime-only operations reached outside block_on; never returns.
template <class... V>
[[noreturn]] void missing_rt(V&&... values) {
  { [[maybe_unused]] std::tuple<std::decay_t<V>...> released(std::forward<V>(values)...); }
  detail::missing_rt_panic();
}

// Runs `task` to completion on the calling thread and returns its value; an exception of the
// task propagates. A task left waiting while the io_context has no outstanding work (no pending
// operation, no posted handler, no work guard) can never be woken: InternalBug, not a hang. So
// whatever completes a task from another thread holds a work guard meanwhile, as
// spawn_blocking does. REQUIRES: not called from inside a task or from a blocking-pool closure
// (both are InternalBug).
template <class T>
T block_on(Task<T> task) {
  using Slot = std::conditional_t<std::is_void_v<T>, bool, T>;
  detail::BlockOnScope scope;
  auto state = std::make_shared<detail::BlockOnState<Slot>>();
  detail::spawn_task(detail::block_on_body(std::move(task), state), state);
  scope.run_until(state->done);
  if (state->failure) std::rethrow_exception(state->failure);
  if constexpr (!std::is_void_v<T>) return std::move(*state->value);
}

namespace detail {
template <class R>
struct JoinState {
  // The result; a closure without one leaves a monostate.
  std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> value;
  std::optional<std::string> panic;  // what the closure threw
  bool done = false;
  ParkedTask waiter;  // the task awaiting join(), while it waits

  void finish() {
    done = true;
    if (waiter.waiting()) waiter.resume_now();
  }
};
[[noreturn]] void spawned_task_panicked(const std::string& what);
}  // namespace detail

// The awaitable handle of one closure on the blocking pool: join() completes on the runtime's
// thread with the closure's result; a closure that threw is raised again as InternalBug
// "spawned task panicked: {what}". Dropping the handle lets the closure finish unobserved.
template <class R>
class [[nodiscard]] JoinHandle {
 public:
  explicit JoinHandle(std::shared_ptr<detail::JoinState<R>> state) : state_(std::move(state)) {}

  // REQUIRES: called at most once.
  Task<R> join() && { return join_impl(std::move(state_)); }

 private:
  static Task<R> join_impl(std::shared_ptr<detail::JoinState<R>> state) {
    if (!state) bug("JoinHandle joined twice");
    if (!state->done) co_await park(state->waiter);
    if (state->panic) detail::spawned_task_panicked(*state->panic);
    if constexpr (!std::is_void_v<R>) co_return std::move(*state->value);
  }

  std::shared_ptr<detail::JoinState<R>> state_;
};

// Runs the one-shot closure `f` on the blocking pool at once and returns the handle of its
// result. Outside the runtime: missing_rt(f), the closure unrun. REQUIRES: `f` and its result
// may move to another thread.
template <class F>
auto spawn_blocking(F f) -> JoinHandle<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  if (!available()) missing_rt(std::move(f));
  auto state = std::make_shared<detail::JoinState<R>>();
  auto work = asio::make_work_guard(io_context());
  asio::post(detail::blocking_pool(), [state, f = std::move(f), work = std::move(work)]() mutable {
    {
      detail::BlockingThreadScope scope;
      try {
        if constexpr (std::is_void_v<R>) {
          f();
          state->value.emplace();
        } else {
          state->value.emplace(f());
        }
      } catch (const std::exception& e) {
        state->panic = e.what();
      } catch (...) {
        state->panic = "unknown exception";
      }
    }
    auto home = work.get_executor();
    asio::post(home, [state, work = std::move(work)]() mutable {
      state->finish();
      work.reset();
    });
  });
  return JoinHandle<R>(std::move(state));
}

}  // namespace vorn::rt

namespace vorn::fs {

// The whole file's bytes, read on the blocking pool, or the operating system's error unchanged.
Task<Expected<std::string, IoError>> read(std::filesystem::path path);

}  // namespace vorn::fs
