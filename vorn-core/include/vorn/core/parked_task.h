#pragma once
// ParkedTask: the place where one suspended task waits until other code resumes it. park()
// suspends the awaiting task through an ordinary asio operation and the ParkedTask keeps that
// operation's completion handler; resuming the task runs the handler. Used on the thread that
// runs the task's executor, except release(), which any thread that owns the ParkedTask may call.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "vorn/core/task.h"

namespace vorn {

class ParkedTask;
Task<void> park(ParkedTask& into, asio::cancellation_signal* forward = nullptr);

namespace detail {
// True while a ParkedTask is being released on this thread: the executor of the runtime's tasks
// (runtime.cpp) then runs the work submitted to it at once.
bool releasing_parked_task() noexcept;
}  // namespace detail

class ParkedTask {
 public:
  ParkedTask() = default;
  ~ParkedTask() { release(); }
  ParkedTask(const ParkedTask&) = delete;
  ParkedTask& operator=(const ParkedTask&) = delete;

  // True while a task waits here.
  bool waiting() const noexcept { return handler_ != nullptr; }

  // Resumes the waiting task: before this returns when the calling thread runs the task's
  // executor, else through its queue. The ParkedTask is empty again before the task runs.
  // REQUIRES: waiting().
  void resume_now() { ops_->resume(*this, true); }
  // Resumes the waiting task through its executor's queue. REQUIRES: waiting().
  void resume_later() { ops_->resume(*this, false); }
  // Destroys the waiting task, if any, without resuming it. Under the runtime's executor its
  // frames are gone when this returns; under another executor they go through that executor.
  void release() noexcept;

 private:
  friend Task<void> park(ParkedTask& into, asio::cancellation_signal* forward);

  struct Ops {
    void (*resume)(ParkedTask& parked, bool now);
    void (*release)(ParkedTask& parked) noexcept;
  };

  // Takes the handler out of its storage, so that the task may park here again while it runs.
  template <class Handler>
  static Handler take(ParkedTask& parked) noexcept {
    auto* stored = static_cast<Handler*>(parked.handler_);
    Handler handler(std::move(*stored));
    if (static_cast<void*>(stored) == static_cast<void*>(parked.storage_)) {
      stored->~Handler();
    } else {
      delete stored;
    }
    parked.handler_ = nullptr;
    parked.ops_ = nullptr;
    if (parked.forwarded_.is_connected()) parked.forwarded_.clear();
    parked.forwarded_ = asio::cancellation_slot();
    return handler;
  }

  template <class Handler>
  static constexpr Ops kOps = {
      [](ParkedTask& parked, bool now) {
        Handler handler = take<Handler>(parked);
        if (now) {
          asio::dispatch(std::move(handler));
        } else {
          asio::post(std::move(handler));
        }
      },
      [](ParkedTask& parked) noexcept { Handler dropped = take<Handler>(parked); },
  };

  // Keeps `handler`, the completion of the awaiting task's park(); with `forward`, a
  // cancellation of that task meanwhile is emitted on `forward`. Never throws: it runs while
  // the task suspends.
  template <class Handler>
  void hold(Handler handler, asio::cancellation_signal* forward) noexcept {
    if (forward != nullptr) {
      asio::cancellation_slot slot = asio::get_associated_cancellation_slot(handler);
      if (slot.is_connected()) {
        slot.assign([forward](asio::cancellation_type type) { forward->emit(type); });
        forwarded_ = slot;
      }
    }
    if constexpr (sizeof(Handler) <= sizeof(storage_) && alignof(Handler) <= alignof(std::max_align_t) &&
                  std::is_nothrow_move_constructible_v<Handler>) {
      handler_ = new (storage_) Handler(std::move(handler));
    } else {
      handler_ = new Handler(std::move(handler));
    }
    ops_ = &kOps<Handler>;
  }

  // The handler lives in `storage_` when it fits (a coroutine's handler does), else on the heap.
  alignas(std::max_align_t) std::byte storage_[4 * sizeof(void*)];
  void* handler_ = nullptr;
  const Ops* ops_ = nullptr;
  // The waiting task's cancellation slot, while it holds the forwarder that hold() put there.
  asio::cancellation_slot forwarded_;
};

// Suspends the awaiting task into `into` until it is resumed there (or released). A
// cancellation of the task while it waits is emitted on `forward` when given.
// REQUIRES: `into` holds no task and outlives the wait.
inline Task<void> park(ParkedTask& into, asio::cancellation_signal* forward) {
  auto hold = [&into, forward](auto handler) { into.hold(std::move(handler), forward); };
  return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(hold), asio::use_awaitable);
}

}  // namespace vorn
