#pragma once
// TryAsyncStream<T>: a fallible async stream fed by one producer coroutine through a single
// hand-off slot (its Yielder). The consumer awaits next(); the producer runs only inside that
// await, on the consumer's own coroutine stack, until it yields an item (which next() returns at
// once, without going through the scheduler) or completes (its error is the last item, then
// the end on every later call). The producer runs inside the logging span that was current when
// the stream was made. Dropping the stream destroys a producer suspended at a yield
// without resuming it. One task uses a stream at a time; stream and producer may move between
// threads together.
//
// The producer is spliced onto the stack of the awaiting coroutine: next() pushes the
// producer's frames on top of its own frame, and a yield unhooks them again. This works on the
// frame links of asio's awaitable coroutines (1.22), kept in the detail section below.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/version.hpp>

#include "vorn/core/bug.h"
#include "vorn/core/error.h"
#include "vorn/core/task.h"
#include "vorn/core/trace.h"

#if ASIO_VERSION != 102201
#error "TryAsyncStream relinks the coroutine frames of asio 1.22.1: check the detail section against this asio"
#endif

namespace vorn {

template <class T>
class TryAsyncStream;

namespace detail {

using AwaitExecutor = asio::any_io_executor;
using AwaitFrame = asio::detail::awaitable_frame_base<AwaitExecutor>;
using AwaitThread = asio::detail::awaitable_thread<AwaitExecutor>;

// The caller link of a coroutine frame (protected in asio).
struct FrameLink : AwaitFrame {
  static AwaitFrame*& caller(AwaitFrame* frame) { return frame->*(&FrameLink::caller_); }
};

// The state shared by a stream and its producer: the hand-off slot and, while the producer is
// off the stack, where it is suspended.
template <class T>
struct StreamSlot {
  std::mutex mutex;
  std::optional<T> item;
  // The frame awaiting next() while the producer runs on top of it.
  AwaitFrame* consumer = nullptr;
  // The producer's outermost frame and the frame suspended in a yield, while it waits there.
  AwaitFrame* producer_bottom = nullptr;
  AwaitFrame* producer_top = nullptr;
};

// Step one of a yield: puts `value` in the slot; an item still waiting there is the bug
// "previously yielded value not taken".
template <class T>
void put_item(StreamSlot<T>& slot, T value) {
  std::optional<T> previous;
  {
    std::lock_guard<std::mutex> lock(slot.mutex);
    previous = std::exchange(slot.item, std::move(value));
  }
  if (previous) bug("previously yielded value not taken");
}

template <class T>
std::optional<T> take_item(StreamSlot<T>& slot) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  return std::exchange(slot.item, std::nullopt);
}

inline constexpr const char* kYieldOutsideProducer = "Yielder::yield awaited outside the producer of its stream";

// Awaited inside a yield: unhooks the producer's frames (from `top`, the yield, down to the
// frame that the consumer awaits) and hands the thread back to the consumer's frame. When
// `top` is not on the consumer's stack, nothing changes and the yield resumes at once with
// `misplaced` set (an exception cannot leave a suspension).
template <class T>
auto suspend_producer(StreamSlot<T>* slot, bool* misplaced) {
  return [slot, misplaced](AwaitFrame* top) -> AwaitThread* {
    AwaitFrame* consumer = slot->consumer;
    AwaitFrame* bottom = top;
    while (FrameLink::caller(bottom) != consumer) {
      bottom = FrameLink::caller(bottom);
      if (bottom == nullptr) {
        *misplaced = true;
        return nullptr;
      }
    }
    AwaitFrame* below_top = FrameLink::caller(top);
    FrameLink::caller(top) = consumer;
    top->pop_frame();  // the consumer's frame is the top of the stack again
    FrameLink::caller(top) = top == bottom ? nullptr : below_top;
    FrameLink::caller(bottom) = nullptr;
    slot->producer_bottom = bottom;
    slot->producer_top = top;
    slot->consumer = nullptr;
    return nullptr;
  };
}

// Awaited inside next(): puts the producer's frames on top of the awaiting frame, which is of
// type awaitable_frame<Next>, and lets it run.
template <class Next, class T>
auto resume_producer(StreamSlot<T>* slot, Task<Result<void>>* producer, bool* started) {
  return [slot, producer, started](AwaitFrame* consumer) -> AwaitThread* {
    slot->consumer = consumer;
    if (!*started) {
      *started = true;
      using ConsumerFrame = asio::detail::awaitable_frame<Next, AwaitExecutor>;
      auto handle = asio::detail::coroutine_handle<ConsumerFrame>::from_promise(*static_cast<ConsumerFrame*>(consumer));
      producer->await_suspend(handle);
      return nullptr;
    }
    // REQUIRES (checked by next()): the producer waits in a yield.
    AwaitFrame* top = std::exchange(slot->producer_top, nullptr);
    AwaitFrame* bottom = std::exchange(slot->producer_bottom, nullptr);
    AwaitFrame* below_top = FrameLink::caller(top);
    top->push_frame(consumer);  // the yield's frame is the top of the stack again
    if (top != bottom) FrameLink::caller(top) = below_top;
    FrameLink::caller(bottom) = consumer;
    return nullptr;
  };
}

}  // namespace detail

// A handle to a stream's hand-off slot, given to the producer. Move-only.
template <class T>
class Yielder {
 public:
  Yielder(Yielder&&) noexcept = default;
  Yielder& operator=(Yielder&&) noexcept = default;
  Yielder(const Yielder&) = delete;
  Yielder& operator=(const Yielder&) = delete;

  // Hands `value` to the consumer and suspends until the consumer asks for the next item.
  // REQUIRES: awaited by the producer of this yielder's stream (elsewhere: InternalBug).
  Task<void> yield(T value) { return yield_impl(slot_.get(), std::move(value)); }

  // Puts `value` in the slot without suspending (the first step of yield); an item still
  // waiting there is "BUG: previously yielded value not taken".
  void put(T value) { detail::put_item(*slot_, std::move(value)); }

  // The waiting item, if any, leaving the slot empty.
  std::optional<T> take() { return detail::take_item(*slot_); }

  // One handle to a new empty slot; duplicate() gives the second handle of the same slot.
  static Yielder make() { return Yielder(std::make_shared<detail::StreamSlot<T>>()); }
  Yielder duplicate() const { return Yielder(slot_); }

 private:
  friend class TryAsyncStream<T>;
  explicit Yielder(std::shared_ptr<detail::StreamSlot<T>> slot) : slot_(std::move(slot)) {}

  static Task<void> yield_impl(detail::StreamSlot<T>* slot, T value) {
    if (slot->consumer == nullptr) bug(detail::kYieldOutsideProducer);
    detail::put_item(*slot, std::move(value));
    bool misplaced = false;
    co_await detail::suspend_producer(slot, &misplaced);
    if (misplaced) {
      detail::take_item(*slot);
      bug(detail::kYieldOutsideProducer);
    }
  }

  std::shared_ptr<detail::StreamSlot<T>> slot_;
};

template <class T>
class [[nodiscard]] TryAsyncStream {
 public:
  using Item = T;
  // What next() gives: an item, an error (the producer's, always the last), or none at the end.
  using Next = std::optional<Result<T>>;

  // Calls `f` at once with the producer's Yielder; `f` returns the producer, which starts at the
  // first next(). REQUIRES: the producer owns or outlives what it uses. A capturing lambda that
  // is itself the coroutine loses its captures when `f` is released here, so `f` should call
  // a coroutine that takes its state as parameters.
  template <class F>
    requires std::is_invocable_r_v<Task<Result<void>>, F&&, Yielder<T>>
  explicit TryAsyncStream(F&& f)
      : yielder_(Yielder<T>::make()),
        producer_(std::forward<F>(f)(yielder_.duplicate())),
        span_(trace::Span::current()) {}

  TryAsyncStream(TryAsyncStream&&) noexcept = default;
  // Releases this stream's producer first (asio's awaitable assignment would leak its frame).
  TryAsyncStream& operator=(TryAsyncStream&& other) noexcept {
    if (this != &other) {
      { Task<Result<void>> released(std::move(producer_)); }
      producer_ = std::move(other.producer_);
      yielder_ = std::move(other.yielder_);
      started_ = other.started_;
      span_ = std::move(other.span_);
    }
    return *this;
  }

  // The next item; the stream must outlive the returned task. After the end (or the error),
  // every call gives none without touching the producer.
  Task<Next> next() {
    if (!producer_.valid()) co_return std::nullopt;
    detail::StreamSlot<T>& slot = *yielder_.slot_;
    if (started_ && slot.producer_top == nullptr) bug("stream polled while its producer runs");
    {
      trace::Span::Entered entered = span_.enter();
      co_await detail::resume_producer<Next>(yielder_.slot_.get(), &producer_, &started_);
    }
    if (std::optional<T> item = detail::take_item(slot)) co_return Next(std::in_place, std::move(*item));
    slot.consumer = nullptr;
    Result<void> done = producer_.await_resume();  // releases the producer
    if (!done) co_return Next(std::in_place, unexpected(std::move(done).error()));
    co_return std::nullopt;
  }

  // True once the producer has completed and been released.
  bool finished() const { return !producer_.valid(); }

 private:
  Yielder<T> yielder_;
  Task<Result<void>> producer_;
  bool started_ = false;
  trace::Span span_;
};

}  // namespace vorn
