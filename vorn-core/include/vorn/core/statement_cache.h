#pragma once
// StatementCache<V>: a connection's prepared statements keyed by SQL text, least recently used
// evicted first; whatever it removes is handed back to the caller. Capacity 0 disables it. One
// thread at a time.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/core/lru_map.h"

namespace vorn {

template <class V>
class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : map_(capacity) {}

  bool is_enabled() const { return map_.capacity() > 0; }
  std::size_t capacity() const { return map_.capacity(); }
  std::size_t len() const { return map_.size(); }
  // Does not change the recency order.
  bool contains_key(std::string_view sql) const { return map_.contains(sql); }
  // A hit becomes the most recently used entry.
  V* get_mut(std::string_view sql) { return map_.get(sql); }

  // Returns the value evicted to make room or the one replaced. A full cache evicts only for a
  // new key; re-inserting a present key replaces it and makes it most recently used.
  std::optional<V> insert(std::string_view sql, V value) {
    std::optional<V> removed;
    if (map_.size() == map_.capacity() && !map_.contains(sql)) {
      removed = remove_lru();
    } else {
      removed = map_.remove(sql);
    }
    map_.push(std::string(sql), std::move(value));
    return removed;
  }

  std::optional<V> remove_lru() {
    auto entry = map_.pop_lru();
    if (!entry) return std::nullopt;
    return std::move(entry->second);
  }

  void clear() { map_.clear(); }

 private:
  LruMap<V> map_;
};

}  // namespace vorn
