#pragma once
// LruMap: a map from owned string keys to values in recency order (least recently used first),
// bounded by a capacity; lookups take std::string_view. One thread at a time.

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "vorn/core/ustr.h"

namespace vorn {

template <class V>
class LruMap {
 public:
  explicit LruMap(std::size_t capacity) : capacity_(capacity) {}

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return index_.size(); }
  bool contains(std::string_view key) const { return index_.find(key) != index_.end(); }

  // Marks a hit as most recently used.
  V* get(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.end(), order_, it->second);
    return &it->second->second;
  }

  // Adds the entry as most recently used, then drops least recently used entries while more
  // than the capacity are held. REQUIRES: `key` is not present.
  void push(std::string key, V value) {
    order_.emplace_back(std::move(key), std::move(value));
    auto last = std::prev(order_.end());
    index_.emplace(std::string_view(last->first), last);
    while (index_.size() > capacity_) pop_lru();
  }

  std::optional<V> remove(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    auto node = it->second;
    index_.erase(it);
    V value = std::move(node->second);
    order_.erase(node);
    return value;
  }

  std::optional<std::pair<std::string, V>> pop_lru() {
    if (order_.empty()) return std::nullopt;
    auto node = order_.begin();
    index_.erase(std::string_view(node->first));
    std::pair<std::string, V> entry = std::move(*node);
    order_.erase(node);
    return entry;
  }

  void clear() {
    index_.clear();
    order_.clear();
  }

 private:
  using Order = std::list<std::pair<std::string, V>>;
  std::size_t capacity_;
  Order order_;
  // Keys view the strings held in order_, whose nodes never move.
  std::unordered_map<std::string_view, typename Order::iterator, UStrHash, UStrEqual> index_;
};

}  // namespace vorn
