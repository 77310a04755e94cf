// Items per second handed from a producer to a consumer through TryAsyncStream, against the
// same items returned by one awaited coroutine call each and by a plain function call each,
// all in one run on the runtime's thread; and heap allocations per streamed item.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "vorn/core/runtime.h"
#include "vorn/core/stream.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using vorn::Result;
using vorn::Task;
using vorn::TryAsyncStream;
using vorn::Yielder;

constexpr int kItems = 1'000'000;

Task<Result<void>> produce(Yielder<std::uint64_t> y, int n) {
  for (int i = 0; i < n; ++i) co_await y.yield(static_cast<std::uint64_t>(i));
  co_return Result<void>();
}

struct Figures {
  double seconds;
  std::uint64_t sum;
  long allocations;
};

Task<Figures> streamed() {
  TryAsyncStream<std::uint64_t> s([](Yielder<std::uint64_t> y) { return produce(std::move(y), kItems); });
  long before = allocations;
  auto start = std::chrono::steady_clock::now();
  std::uint64_t sum = 0;
  while (auto item = co_await s.next()) sum += **item;
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  co_return Figures{secs, sum, allocations - before};
}

Task<std::uint64_t> one(int i) { co_return static_cast<std::uint64_t>(i); }

Task<Figures> awaited() {
  long before = allocations;
  auto start = std::chrono::steady_clock::now();
  std::uint64_t sum = 0;
  for (int i = 0; i < kItems; ++i) sum += co_await one(i);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  co_return Figures{secs, sum, allocations - before};
}

__attribute__((noinline)) std::uint64_t plain_one(int i) { return static_cast<std::uint64_t>(i); }

Figures called() {
  long before = allocations;
  auto start = std::chrono::steady_clock::now();
  std::uint64_t sum = 0;
  for (int i = 0; i < kItems; ++i) sum += plain_one(i);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return Figures{secs, sum, allocations - before};
}

void report(const char* name, const Figures& f) {
  std::printf("%-34s %8.1f M items/s  (%.3f s, %ld allocations, sum %llu)\n", name, kItems / f.seconds / 1e6,
              f.seconds, f.allocations, static_cast<unsigned long long>(f.sum));
}

}  // namespace

int main() {
  // Warm the frame recycling caches once, then measure each in turn.
  vorn::rt::block_on(streamed());
  for (int round = 0; round < 3; ++round) {
    Figures s = vorn::rt::block_on(streamed());
    Figures a = vorn::rt::block_on(awaited());
    Figures c = called();
    std::printf("round %d\n", round + 1);
    report("TryAsyncStream item", s);
    report("awaited coroutine call per item", a);
    report("plain function call per item", c);
    std::printf("stream / awaited call: %.2f\n", a.seconds / s.seconds);
  }
}
