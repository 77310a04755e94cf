#pragma once
// Deadline: a time limit on a run of network operations (a connect, a describe), and run_until,
// which runs a task under it. When the limit passes while the task waits (for a socket to become
// ready, for a connect), that wait is cancelled and completes with an error, and the deadline
// reads expired. A task that never has to wait (a peer that keeps the socket readable) asks
// check() before each read instead. Used by one task at a time, on the runtime's thread.

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "vorn/core/io_error.h"
#include "vorn/core/result.h"
#include "vorn/core/task.h"

namespace vorn::net {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // The limit counts from now.
  explicit Deadline(Clock::duration limit) : at_(Clock::now() + limit) {}

  Clock::time_point at() const { return at_; }
  // True once the limit passed during a wait of run_until, or check() found it passed.
  bool expired() const { return expired_; }
  void expire() { expired_ = true; }

  // Success while the limit has not passed; after that the deadline expires and every call fails
  // with TimedOut.
  Expected<void, IoError> check() {
    if (!expired_ && Clock::now() < at_) return {};
    expired_ = true;
    return unexpected(IoError::from_kind(IoErrorKind::TimedOut));
  }

 private:
  Clock::time_point at_;
  bool expired_ = false;
};

namespace detail {

// The timer of one run_until and the signal it raises. Shared with the timer's handler, which
// may run after run_until has returned (as a cancelled handler); it touches the deadline only
// while the run is on.
struct DeadlineTimer {
  explicit DeadlineTimer(const asio::any_io_executor& ex, Deadline& d) : timer(ex), deadline(&d) {}
  asio::steady_timer timer;
  asio::cancellation_signal signal;
  Deadline* deadline;  // null once the run is over
};

// Arms the timer: at the deadline it marks the deadline expired and cancels the task's wait.
std::shared_ptr<DeadlineTimer> arm(const asio::any_io_executor& ex, Deadline& deadline);
// Ends the run: the handler will leave the deadline alone.
void disarm(DeadlineTimer& timer);

class Disarm {
 public:
  explicit Disarm(DeadlineTimer& timer) : timer_(timer) {}
  ~Disarm() { disarm(timer_); }
  Disarm(const Disarm&) = delete;
  Disarm& operator=(const Disarm&) = delete;

 private:
  DeadlineTimer& timer_;
};

// The task on a thread of its own whose waits the signal cancels. A cancelled wait reports its
// error as a result; the awaits after it must not throw, as asio's awaitables would by default.
template <class T>
Task<void> cancellable(Task<T> task, std::optional<T>* out) {
  co_await asio::this_coro::throw_if_cancelled(false);
  out->emplace(co_await std::move(task));
}

}  // namespace detail

// Runs `task` to completion under `deadline` and returns its value, which after a cancelled wait
// is the task's own I/O error (the caller tells a time-out by deadline.expired()). A wait that
// does not end at a cancellation (a name lookup, a closure on the blocking pool) runs to its end;
// the socket waits after it then end at once. `deadline` must outlive the run. REQUIRES: awaited
// inside the runtime.
template <class T>
Task<T> run_until(Deadline& deadline, Task<T> task) {
  const asio::any_io_executor ex = co_await asio::this_coro::executor;
  std::shared_ptr<detail::DeadlineTimer> timer = detail::arm(ex, deadline);
  detail::Disarm disarm(*timer);
  std::optional<T> out;
  // Named: g++ 12 may destroy a temporary of an awaited expression twice.
  auto completion = asio::bind_cancellation_slot(timer->signal.slot(), asio::use_awaitable);
  co_await asio::co_spawn(ex, detail::cancellable(std::move(task), &out), completion);
  co_return std::move(*out);
}

}  // namespace vorn::net
