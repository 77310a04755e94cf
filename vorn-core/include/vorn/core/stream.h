#pragma once
// TryAsyncStream<T>: a fallible async stream fed by one producer coroutine through a single
// hand-off slot (its Yielder). The consumer awaits next(); the producer runs only while a next()
// waits for it, until it yields an item (which that next() returns, the producer waiting in its
// yield until the following next()) or completes (its error is the last item, then the end on
// every later call). The producer runs inside the logging span that was current when the stream
// was made, and a cancellation of the task awaiting next() is passed on to the producer.
// Dropping the stream destroys a producer suspended at a yield without resuming it (under the
// runtime, before the drop returns). One task uses a stream at a time; stream and producer may
// move between threads together.
//
// The producer is a task of its own on the consumer's executor, spawned by the first next().
// The two hand over through ParkedTask: next() resumes the producer from its own body and goes on
// when the producer parks in its next yield, so a yield costs no trip through the scheduler. Only
// a producer that had to wait (for input, or for its start) wakes the parked next() through the
// executor's queue.

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/this_coro.hpp>

#include "vorn/core/bug.h"
#include "vorn/core/error.h"
#include "vorn/core/parked_task.h"
#include "vorn/core/task.h"
#include "vorn/core/trace.h"

namespace vorn {

template <class T>
class TryAsyncStream;

namespace detail {

// What a stream and its producer share apart from the item: where each side waits, and how the
// producer ended.
struct StreamControl {
  enum class Producer { Unstarted, Running, InYield, Done };

  // The producer's cancellation, emitted by a cancelled next() that waits for it.
  asio::cancellation_signal cancel;
  Producer state = Producer::Unstarted;
  ParkedTask producer;  // while it waits in a yield
  ParkedTask consumer;  // the next() that waits for the producer
  // Once the producer completed: its result, or what it threw.
  std::optional<Result<void>> outcome;
  std::exception_ptr failure;
};

// The hand-off slot on top.
template <class T>
struct StreamSlot : StreamControl {
  std::mutex mutex;
  std::optional<T> item;
};

// Starts `producer` as a task of its own on `executor`, cancelled through `control->cancel`; its
// end is recorded in `control` and wakes the next() waiting there. Destroyed unfinished (its
// frames went while it waited on input, as when its io_context is torn down), it releases that
// next() too, which nothing could wake any more.
void spawn_producer(const asio::any_io_executor& executor, Task<Result<void>> producer,
                    std::shared_ptr<StreamControl> control);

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
  using Producer = detail::StreamControl::Producer;
  explicit Yielder(std::shared_ptr<detail::StreamSlot<T>> slot) : slot_(std::move(slot)) {}

  static Task<void> yield_impl(detail::StreamSlot<T>* slot, T value) {
    if (slot->state != Producer::Running) bug(detail::kYieldOutsideProducer);
    detail::put_item(*slot, std::move(value));
    slot->state = Producer::InYield;
    // Queued, so it runs only once this task has parked.
    if (slot->consumer.waiting()) slot->consumer.resume_later();
    co_await park(slot->producer);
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
  TryAsyncStream& operator=(TryAsyncStream&& other) noexcept {
    if (this != &other) {
      release();
      yielder_ = std::move(other.yielder_);
      producer_ = std::move(other.producer_);
      finished_ = other.finished_;
      span_ = std::move(other.span_);
    }
    return *this;
  }
  ~TryAsyncStream() { release(); }

  // The next item; the stream must outlive the returned task. After the end (or the error),
  // every call gives none without touching the producer.
  Task<Next> next() {
    if (finished()) co_return std::nullopt;
    detail::StreamSlot<T>& slot = *yielder_.slot_;
    if (slot.state == Producer::Running) bug("stream polled while its producer runs");
    {
      trace::Span::Entered entered = span_.enter();
      if (slot.state == Producer::Unstarted) {
        slot.state = Producer::Running;
        asio::any_io_executor executor = co_await asio::this_coro::executor;
        detail::spawn_producer(executor, std::move(producer_), yielder_.slot_);
      } else {
        slot.state = Producer::Running;
        slot.producer.resume_now();
      }
      if (slot.state == Producer::Running) co_await park(slot.consumer, &slot.cancel);
    }
    if (std::optional<T> item = detail::take_item(slot)) co_return Next(std::in_place, std::move(*item));
    finished_ = true;
    if (slot.failure) std::rethrow_exception(std::exchange(slot.failure, nullptr));
    Result<void> done = std::move(*slot.outcome);
    if (!done) co_return Next(std::in_place, unexpected(std::move(done).error()));
    co_return std::nullopt;
  }

  // True once the producer has completed and next() has reported it.
  bool finished() const { return finished_ || !yielder_.slot_; }

 private:
  using Producer = detail::StreamControl::Producer;

  // Destroys a producer that has not started or waits in a yield.
  void release() noexcept {
    if (yielder_.slot_ && yielder_.slot_->state == Producer::InYield) yielder_.slot_->producer.release();
    // asio's awaitable assignment would leak the frame it replaces.
    Task<Result<void>> unstarted(std::move(producer_));
  }

  Yielder<T> yielder_;
  Task<Result<void>> producer_;  // until the first next() starts it
  bool finished_ = false;
  trace::Span span_;
};

}  // namespace vorn
