#pragma once
// A mutex that remembers a holder that was unwound by an exception, as a Rust mutex is poisoned
// by a panicking holder (the mark is never cleared), and that is taken in the lock order below.
// Thread-safe.

#include <exception>
#include <mutex>
#include <string>

#include "vorn/core/bug.h"

namespace vorn::macros {

// The lock order of the macro library, outermost first. A thread takes a Poisonable only while
// every one it holds has a lower level; the guard throws InternalBug otherwise, so locks of one
// level are never held together.
//   1. the settings per package (registry.h), held for a whole expansion;
//   2. the offline records, or the PostgreSQL sessions; under the sessions, the describe's
//      block_on takes the runtime's run lock (vorn-core runtime.cpp).
// Below all of them, leaf locks that take nothing further: a record's TypedRecordSlot, a
// package's workspace root, the log and trace sinks.
enum class LockLevel : int { settings = 1, offline_records = 2, pg_sessions = 2 };

namespace detail {
// The level of the innermost Poisonable the thread holds (0: none).
inline thread_local int held_lock_level = 0;
}  // namespace detail

template <class T>
class Poisonable {
 public:
  explicit Poisonable(LockLevel level) : level_(static_cast<int>(level)) {}
  Poisonable(const Poisonable&) = delete;
  Poisonable& operator=(const Poisonable&) = delete;

  class Guard {
   public:
    explicit Guard(Poisonable& p)
        : p_(p), outer_(checked_outer(p.level_)), lock_(p.mutex_), exceptions_(std::uncaught_exceptions()) {
      detail::held_lock_level = p.level_;
    }
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) p_.poisoned_ = true;
      detail::held_lock_level = outer_;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // Whether an earlier holder was unwound.
    bool poisoned() const { return p_.poisoned_; }
    T& operator*() { return p_.value_; }
    T* operator->() { return &p_.value_; }

   private:
    static int checked_outer(int level) {
      const int outer = detail::held_lock_level;
      if (level <= outer) bug("lock order: a lock of level " + std::to_string(level) + " taken under level " +
                              std::to_string(outer));
      return outer;
    }

    Poisonable& p_;
    int outer_;
    std::lock_guard<std::mutex> lock_;
    int exceptions_;
  };

  Guard lock() { return Guard(*this); }

 private:
  int level_;
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace vorn::macros
