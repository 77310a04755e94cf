#pragma once
// SmallVec<T, N>: a vector of trivially copyable values that keeps up to N of them inline and
// allocates only for longer lists. One thread uses a value at a time.

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <vector>

namespace vorn {

template <class T, std::size_t N>
  requires std::is_trivially_copyable_v<T>
class SmallVec {
 public:
  SmallVec() = default;
  SmallVec(std::initializer_list<T> values) {
    for (const T& v : values) push_back(v);
  }

  std::size_t size() const { return spilled() ? heap_.size() : size_; }
  bool empty() const { return size() == 0; }
  // Whether the values moved to the heap.
  bool spilled() const { return size_ > N; }
  const T* data() const { return spilled() ? heap_.data() : inline_.data(); }
  T* data() { return spilled() ? heap_.data() : inline_.data(); }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  // REQUIRES: !empty().
  const T& back() const { return data()[size() - 1]; }
  T& back() { return data()[size() - 1]; }
  // REQUIRES: !empty(). Spilled values stay on the heap.
  void pop_back() {
    if (spilled()) {
      heap_.pop_back();
    } else {
      --size_;
    }
  }
  std::span<const T> span() const { return {data(), size()}; }

  // Makes room for `total` values; allocates only when that is more than N.
  void reserve(std::size_t total) {
    if (total > N) spill(total);
  }
  void push_back(const T& value) {
    if (!spilled()) {
      if (size_ < N) {
        inline_[size_++] = value;
        return;
      }
      spill(2 * N + 1);
    }
    heap_.push_back(value);
  }

  friend bool operator==(const SmallVec& a, const SmallVec& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  void spill(std::size_t capacity) {
    if (!spilled()) {
      heap_.reserve(capacity);
      heap_.assign(inline_.begin(), inline_.begin() + static_cast<std::ptrdiff_t>(size_));
      size_ = N + 1;
    } else {
      heap_.reserve(capacity);
    }
  }

  std::array<T, N> inline_{};
  std::vector<T> heap_;
  // The inline count while at most N; N + 1 once the values live in heap_.
  std::size_t size_ = 0;
};

}  // namespace vorn
