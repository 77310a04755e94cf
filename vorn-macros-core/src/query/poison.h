#pragma once
// A mutex that remembers a holder that was unwound by an exception, as a Rust mutex is poisoned
// by a panicking holder. The mark is never cleared.

#include <exception>
#include <mutex>

namespace vorn::macros::query {

template <class T>
class Poisonable {
 public:
  class Guard {
   public:
    explicit Guard(Poisonable& p) : p_(p), lock_(p.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) p_.poisoned_ = true;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // Whether an earlier holder was unwound.
    bool poisoned() const { return p_.poisoned_; }
    T& operator*() { return p_.value_; }
    T* operator->() { return &p_.value_; }

   private:
    Poisonable& p_;
    std::lock_guard<std::mutex> lock_;
    int exceptions_;
  };

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace vorn::macros::query
