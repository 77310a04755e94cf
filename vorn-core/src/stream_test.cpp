/*
 * Tests `TryAsyncStream`, where a producer coroutine hands items to a consumer through a
 * `Yielder`. A call of `next()` lets the producer run until it yields, ends or waits for input, so
 * the two sides take turns. The producers here write to a `Trace`, which shows how far they ran
 * and whether their frames are gone. Many tests concern endings: success, failure, an exception,
 * cancellation, or a stream dropped while its producer is suspended. A `Trace` must outlive its
 * streams, because frames write to it as they are destroyed.
 */
#include "vorn/core/stream.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "testing/internal_bug.h"
#include "testing/log_capture.h"
#include "vorn/core/runtime.h"
#include "vorn/core/trace.h"

namespace vorn {
namespace {

// What a producer did, for checking that it ran exactly as far as the consumer asked.
struct Trace {
  int alive = 0;              // producer frames that exist
  std::vector<std::string> log;
};

// Placed as a local of a coroutine, it goes up when the body starts and down when the frame ends
// or is destroyed while suspended. A producer that was never started therefore does not count.
struct Alive {
  Trace& t;
  explicit Alive(Trace& trace) : t(trace) { ++t.alive; }
  ~Alive() { --t.alive; }
};

// Goes through the executor's queue, so the task really suspends and is resumed by a later
// handler, as it would be after network input.
Task<void> wait_for_input() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

// Yields `items` (a "wait" item first waits for input), then ends with `failure` if given.
Task<Result<void>> script(Yielder<std::string> y, Trace& t, std::vector<std::string> items,
                          std::optional<std::string> failure) {
  Alive alive(t);
  t.log.push_back("start");
  for (std::string& item : items) {
    if (item == "wait") {
      co_await wait_for_input();
      t.log.push_back("woke");
      continue;
    }
    t.log.push_back("yield " + item);
    co_await y.yield(item);
    t.log.push_back("resumed");
  }
  // A failure is the producer's result, not an item; the consumer sees it as one error answer
  // followed by the end.
  if (failure) co_return unexpected(Error(Error::Protocol{*failure}));
  co_return Result<void>();
}

TryAsyncStream<std::string> scripted(Trace& t, std::vector<std::string> items, std::optional<std::string> failure) {
  // Mutable because the call moves `items` out, so the callable is good for one producer. `script`
  // takes its arguments by value, which keeps them in the coroutine frame after this lambda
  // returns.
  return TryAsyncStream<std::string>([&t, items = std::move(items), failure](Yielder<std::string> y) mutable {
    return script(std::move(y), t, std::move(items), std::move(failure));
  });
}

// Every answer of `polls` calls of next(), as text.
Task<std::vector<std::string>> poll(TryAsyncStream<std::string>& s, int polls) {
  std::vector<std::string> out;
  for (int i = 0; i < polls; ++i) {
    auto next = co_await s.next();
    // `next` has two layers: an empty optional is the end of the stream, and a present one holds
    // either an item or an error.
    out.push_back(!next ? "end" : *next ? "item " + **next : "error " + next->error().display());
  }
  co_return out;
}

// Asks for as many answers as the case lists. A repeated "end" checks that polling a finished
// stream is allowed and gives the same answer again.
TEST(TryAsyncStream, AnswersFollowTheProducer) {
  struct Case {
    const char* name;
    std::vector<std::string> items;
    std::optional<std::string> failure;
    std::vector<std::string> answers;
  };
  const std::vector<Case> cases = {
      {"nothing, success", {}, std::nullopt, {"end", "end"}},
      {"three items, then failure",
       {"a", "b", "c"},
       "lost",
       {"item a", "item b", "item c", "error encountered unexpected or invalid data: lost", "end", "end"}},
      {"failure before any item", {}, "early", {"error encountered unexpected or invalid data: early", "end", "end"}},
      {"waits on input between items", {"wait", "a", "wait", "wait", "b"}, std::nullopt, {"item a", "item b", "end"}},
  };
  for (const Case& c : cases) {
    // Declared before the stream, so it is destroyed after it.
    Trace t;
    auto s = scripted(t, c.items, c.failure);
    EXPECT_TRUE(t.log.empty()) << c.name << ": the producer started before the first poll";
    auto answers = rt::block_on(poll(s, static_cast<int>(c.answers.size())));
    EXPECT_EQ(answers, c.answers) << c.name;
    EXPECT_TRUE(s.finished()) << c.name;
    EXPECT_EQ(t.alive, 0) << c.name;
  }
}

// The stream is polled from separate `block_on` calls, so the producer must stay suspended between
// them without losing its place.
TEST(TryAsyncStream, TheProducerRunsOnlyAsFarAsTheConsumerAsks) {
  Trace t;
  auto s = scripted(t, {"a", "b"}, std::nullopt);
  rt::block_on(poll(s, 1));
  // Suspended in its first yield: the item reached the consumer before the producer went on.
  EXPECT_EQ(t.log, (std::vector<std::string>{"start", "yield a"}));
  rt::block_on(poll(s, 1));
  EXPECT_EQ(t.log, (std::vector<std::string>{"start", "yield a", "resumed", "yield b"}));
  // The first of these polls resumes the producer out of its second yield and lets it finish; the
  // log then has five entries.
  rt::block_on(poll(s, 3));
  std::size_t done = t.log.size();
  rt::block_on(poll(s, 2));  // after the end the producer is never touched again
  EXPECT_EQ(t.log.size(), done);
}

TEST(TryAsyncStream, DroppingTheStreamAtAYieldDestroysTheProducerUnresumed) {
  Trace t;
  {
    auto s = scripted(t, {"a", "b"}, std::nullopt);
    EXPECT_EQ(rt::block_on(poll(s, 1)), std::vector<std::string>{"item a"});
    EXPECT_EQ(t.alive, 1);
  }
  EXPECT_EQ(t.alive, 0);
  // No "resumed" entry: the frame was destroyed at its yield, not run on to its end.
  EXPECT_EQ(t.log, (std::vector<std::string>{"start", "yield a"}));
  {
    auto never = scripted(t, {"a"}, std::nullopt);  // dropped before its first poll
  }
  EXPECT_EQ(t.alive, 0);
  EXPECT_EQ(t.log.size(), 2u);
  // Inside a task too, the producer is gone before the drop returns (its owner may go on at once).
  int alive_after_drop = rt::block_on([](Trace& trace) -> Task<int> {
    {
      auto s = scripted(trace, {"a", "b"}, std::nullopt);
      co_await s.next();
    }
    // Nothing is awaited between the drop and this read, so the runtime gets no chance to clean up
    // later; the count is 0 only if the drop itself destroyed the frame.
    co_return trace.alive;
  }(t));
  EXPECT_EQ(alive_after_drop, 0);
}

// A producer parked in a yield must not count as work of the io_context. If it did, `block_on`
// would sleep for ever instead of reporting the stuck task.
TEST(TryAsyncStream, AProducerWaitingInAYieldLeavesATaskThatWaitsOnNothingAnInternalBug) {
  Trace t;
  auto s = scripted(t, {"a", "b"}, std::nullopt);
  EXPECT_EQ(rt::block_on(poll(s, 1)), std::vector<std::string>{"item a"});
  // A handle whose closure was never spawned: nothing will ever complete it.
  auto state = std::make_shared<rt::detail::JoinState<int>>();
  EXPECT_EQ(testing::internal_bug_text([&] { rt::block_on(rt::JoinHandle<int>(state).join()); }),
            "BUG: block_on: the task waits on nothing that could wake it");
  state->waiter.release();
  // The parked producer survives the failed `block_on` and goes on with its second item.
  EXPECT_EQ(rt::block_on(poll(s, 2)), (std::vector<std::string>{"item b", "end"}));
  EXPECT_EQ(t.alive, 0);
}

// Waits for a timer far longer than the test takes and reports how the wait ended.
Task<Result<void>> wait_long(Yielder<std::string>, Trace& t) {
  Alive alive(t);
  // Five seconds bounds the test if cancellation fails to arrive: the wait then ends as "expired"
  // and the comparison fails.
  asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::seconds(5));
  std::string how = "expired";
  try {
    co_await never.async_wait(asio::use_awaitable);
  } catch (const asio::system_error& e) {
    how = e.code() == asio::error::operation_aborted ? "cancelled" : e.what();
  }
  // The outcome travels as an error in either case, so the consumer can read how the wait ended.
  co_return unexpected(Error(Error::Protocol{how}));
}

// The signal is connected to the consumer's task alone, yet the wait sits in the producer's task;
// the stream has to pass the cancellation on.
TEST(TryAsyncStream, CancellingTheTaskInNextCancelsTheWaitOfTheProducer) {
  Trace t;
  std::string answer = rt::block_on([](Trace& trace) -> Task<std::string> {
    auto executor = co_await asio::this_coro::executor;
    asio::cancellation_signal cancel;
    std::optional<std::string> answered;
    auto consumer = [](Trace& tt) -> Task<std::string> {
      TryAsyncStream<std::string> s([&tt](Yielder<std::string> y) { return wait_long(std::move(y), tt); });
      auto next = co_await s.next();
      co_return next && !*next ? next->error().display() : "no error";
    };
    auto record = [&answered](std::exception_ptr, std::string text) { answered = std::move(text); };
    // The loop after this waits until the producer has started. From there it reaches its timer
    // without suspending, so once the count is seen as 1 the wait is already pending.
    asio::co_spawn(executor, consumer(trace), asio::bind_cancellation_slot(cancel.slot(), record));
    while (trace.alive == 0) co_await asio::post(executor, asio::use_awaitable);
    cancel.emit(asio::cancellation_type::terminal);
    while (!answered) co_await asio::post(executor, asio::use_awaitable);
    co_return *answered;
  }(t));
  // "cancelled" is the producer's own word, so the consumer received the result of a producer that
  // was allowed to finish, not a bare abort.
  EXPECT_EQ(answer, "encountered unexpected or invalid data: cancelled");
  EXPECT_EQ(t.alive, 0);
}

// Uses its own io_context so that the context can be destroyed while both coroutines are
// suspended. The trace and the flag are declared outside that scope because the destructors of the
// frames write to them.
TEST(TryAsyncStream, DroppingTheConsumerWhileTheProducerWaitsOnInputReleasesBoth) {
  Trace t;
  bool consumer_ended = false;
  {
    asio::io_context io;
    auto consumer = [](Trace& trace, bool& ended) -> Task<void> {
      // Its destructor runs with the consumer's frame, which shows that the frame was destroyed
      // although its body never reached the end.
      struct Mark {
        bool& b;
        ~Mark() { b = true; }
      } mark{ended};
      auto s = TryAsyncStream<std::string>([&trace](Yielder<std::string> y) {
        return [](Yielder<std::string> yy, Trace& tt) -> Task<Result<void>> {
          Alive alive(tt);
          co_await yy.yield("a");
          asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
          co_await never.async_wait(asio::use_awaitable);
          tt.log.push_back("resumed after input");
          co_return Result<void>();
        }(std::move(y), trace);
      });
      co_await s.next();
      co_await s.next();  // waits for ever
    };
    asio::co_spawn(io, consumer(t, consumer_ended), asio::detached);
    // The timer is an hour away, so this returns on its time limit with the consumer in its second
    // `next()` and the producer in its wait.
    io.run_for(std::chrono::milliseconds(20));
    EXPECT_EQ(t.alive, 1);
    EXPECT_FALSE(consumer_ended);
  }
  EXPECT_EQ(t.alive, 0);
  EXPECT_TRUE(consumer_ended);
  EXPECT_TRUE(t.log.empty());
}

// A producer that re-yields another stream's items, as a connection's fetch re-yields the
// items of its statement runner, with waits on both levels.
Task<Result<void>> relay(Yielder<std::string> y, Trace& t) {
  Alive alive(t);
  // The inner stream lives in this frame, so destroying the relay also destroys the inner
  // producer.
  auto inner = scripted(t, {"wait", "x", "y", "wait"}, "inner failed");
  for (;;) {
    auto item = co_await inner.next();
    if (!item) co_return Result<void>();
    // The inner failure becomes this producer's own result and reaches the outer consumer as its
    // error.
    if (!*item) co_return unexpected(std::move(*item).error());
    co_await wait_for_input();
    co_await y.yield("outer " + **item);
  }
}

TEST(TryAsyncStream, StreamsNest) {
  Trace t;
  TryAsyncStream<std::string> s([&t](Yielder<std::string> y) { return relay(std::move(y), t); });
  // Two items, the forwarded failure and the end make four answers; the inner waits yield nothing
  // and do not show up.
  EXPECT_EQ(rt::block_on(poll(s, 4)),
            (std::vector<std::string>{"item outer x", "item outer y",
                                      "error encountered unexpected or invalid data: inner failed", "end"}));
  EXPECT_EQ(t.alive, 0);
  TryAsyncStream<std::string> dropped([&t](Yielder<std::string> y) { return relay(std::move(y), t); });
  rt::block_on(poll(dropped, 1));
  EXPECT_EQ(t.alive, 2);  // both producers wait in a yield
  // Assigning a new stream must release the old one at once, with both of its levels.
  dropped = TryAsyncStream<std::string>([](Yielder<std::string>) -> Task<Result<void>> { co_return Result<void>(); });
  EXPECT_EQ(t.alive, 0);
}

// Yields from two coroutine levels below the producer, waiting for input on the way.
Task<void> emit(Yielder<int>& y, int i) {
  co_await wait_for_input();
  co_await y.yield(i);
  co_await y.yield(-i);
}

TEST(TryAsyncStream, YieldsFromNestedCoroutinesOfTheProducer) {
  TryAsyncStream<int> s([](Yielder<int> y) {
    return [](Yielder<int> yy) -> Task<Result<void>> {
      for (int i = 1; i <= 2; ++i) co_await [](Yielder<int>& z, int k) -> Task<void> { co_await emit(z, k); }(yy, i);
      co_return Result<void>();
    }(std::move(y));
  });
  auto items = rt::block_on([](TryAsyncStream<int>& st) -> Task<std::vector<int>> {
    std::vector<int> out;
    while (auto item = co_await st.next()) out.push_back(**item);
    co_return out;
  }(s));
  // Round 1 gives 1 and -1, round 2 gives 2 and -2; the order shows that a yield deep in the call
  // chain suspends the whole producer.
  EXPECT_EQ(items, (std::vector<int>{1, -1, 2, -2}));

  // Dropped at the inner yield: every frame of the producer goes (LeakSanitizer checks).
  Trace t;
  {
    TryAsyncStream<int> dropped([&t](Yielder<int> y) {
      return [](Yielder<int> yy, Trace& tt) -> Task<Result<void>> {
        Alive alive(tt);
        co_await [](Yielder<int>& z, Trace& ttt) -> Task<void> {
          Alive inner(ttt);
          co_await emit(z, 5);
        }(yy, tt);
        co_return Result<void>();
      }(std::move(y), t);
    });
    EXPECT_EQ(**rt::block_on(dropped.next()), 5);
    // Two of the suspended frames hold an `Alive`; the frame of `emit` below them has none and is
    // not counted.
    EXPECT_EQ(t.alive, 2);
  }
  EXPECT_EQ(t.alive, 0);
}

// The exception is raised from the `next()` that ran into it, after the earlier item was
// delivered. It is raised once: the following call reports the end.
TEST(TryAsyncStream, AProducerExceptionReachesTheConsumerAndEndsTheStream) {
  TryAsyncStream<int> s([](Yielder<int> y) {
    return [](Yielder<int> yy) -> Task<Result<void>> {
      co_await yy.yield(1);
      bug("producer invariant");
    }(std::move(y));
  });
  auto first = rt::block_on(s.next());
  EXPECT_EQ(**first, 1);
  EXPECT_THROW(rt::block_on(s.next()), InternalBug);
  EXPECT_FALSE(rt::block_on(s.next()));
}

void produced_event(int n) { VORN_EVENT(log::Level::Info, "vorn_test::stream", "vorn_test::stream", "item {}", n); }

// The span is tied to the stream at construction, not at the first poll. One stream is made while
// `creator` is entered and one after it was left; both are polled later, outside the span.
TEST(TryAsyncStream, TheProducerRunsInTheSpanCurrentWhenTheStreamWasMade) {
  log::IsolatedFacades isolated;
  auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace);
  trace::DefaultGuard guard(collector);
  static constexpr trace::Metadata meta{"describe", "vorn_test", log::Level::Info, "vorn_test", "vorn_test", 1, {},
                                        trace::CallsiteKind::Span};
  static trace::Callsite callsite(meta);
  trace::Span creator = trace::Span::create(callsite, {});
  auto make = [] {
    return TryAsyncStream<int>([](Yielder<int> y) {
      return [](Yielder<int> yy) -> Task<Result<void>> {
        for (int i = 0; i < 2; ++i) {
          produced_event(i);
          // Makes the producer suspend between its events, so the span has to be current again
          // after a resume for the second event to get the right parent.
          co_await wait_for_input();
          co_await yy.yield(i);
        }
        co_return Result<void>();
      }(std::move(y));
    });
  };
  std::optional<TryAsyncStream<int>> s;
  {
    auto entered = creator.enter();
    s.emplace(make());
  }
  TryAsyncStream<int> unbound = make();
  rt::block_on([](TryAsyncStream<int>& a, TryAsyncStream<int>& b) -> Task<void> {
    while (co_await a.next()) {
    }
    // The producer's span must not leak into the consumer's task once the stream hands control
    // back.
    EXPECT_TRUE(trace::Span::current().is_disabled());
    co_await b.next();
  }(*s, unbound));
  auto events = collector->events();
  // Two events come from the drained stream and one from the other, whose producer is polled once
  // and stops at its first yield.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].parent, creator.id());
  EXPECT_EQ(events[1].parent, creator.id());
  EXPECT_EQ(events[2].parent, std::nullopt);
}

TEST(Yielder, MisuseIsAnInternalBug) {
  auto y = Yielder<int>::make();
  y.put(1);
  try {
    y.put(2);
    FAIL() << "a second put with an item waiting passed";
  } catch (const InternalBug& e) {
    EXPECT_STREQ(e.what(), "BUG: previously yielded value not taken");
  }
  // The refused `put` still stored its value: 2 has replaced 1 by the time the exception is
  // thrown.
  EXPECT_EQ(y.take(), std::optional<int>(2));
  EXPECT_EQ(y.take(), std::nullopt);
  try {
    // `block_on` supplies a runtime but no producer task of a stream, and the yielder needs the
    // latter.
    rt::block_on(y.yield(3));
    FAIL() << "a yield outside a stream passed";
  } catch (const InternalBug& e) {
    EXPECT_STREQ(e.what(), "BUG: Yielder::yield awaited outside the producer of its stream");
  }
}

// If each hand-over resumed the other side by a nested call, 200000 items would pile up stack
// frames until the stack overflowed.
TEST(TryAsyncStream, ManyItemsKeepTheStackFlat) {
  TryAsyncStream<int> s([](Yielder<int> y) {
    return [](Yielder<int> yy) -> Task<Result<void>> {
      for (int i = 0; i < 200000; ++i) co_await yy.yield(i);
      co_return Result<void>();
    }(std::move(y));
  });
  long long sum = rt::block_on([](TryAsyncStream<int>& st) -> Task<long long> {
    long long total = 0;
    while (auto item = co_await st.next()) total += **item;
    co_return total;
  }(s));
  // The sum of 0 to 199999 is 19999900000, which does not fit in 32 bits.
  EXPECT_EQ(sum, 200000LL * 199999 / 2);
}

}  // namespace
}  // namespace vorn
