#pragma once
// IntMap: a vector of optional values indexed directly by a non-negative 64-bit key, for the
// small dense numbers of an SQLite program (registers, cursors, columns, table ids) and the
// per-branch records of the query-plan logger. The slot vector only grows; equality and hashing
// ignore trailing empty slots.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/std_error.h"

namespace vorn::sqlite {

// The refusal of a negative key; keyed operations throw it and leave the map unchanged.
class NegativeKeyError final : public StdError {
 public:
  std::string display() const override { return "negative column index unsupported"; }
  std::string debug() const override { return "\"negative column index unsupported\""; }
};

// The refusal of a key beyond kMaxKey: no SQLite program numbers its registers, cursors or
// columns that high, and a map that large would not fit in memory.
class KeyTooLargeError final : public StdError {
 public:
  std::string display() const override { return "column index too large"; }
  std::string debug() const override { return "\"column index too large\""; }
};

inline constexpr std::int64_t kMaxKey = std::int64_t{1} << 20;

// Order-dependent mixing of hashes (boost's combine over 64 bits).
inline void hash_mix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4);
}

// The hash of a value: a member `hash()` or std::hash.
template <class V>
std::size_t hash_of(const V& v) {
  if constexpr (requires { v.hash(); }) {
    return v.hash();
  } else {
    return std::hash<V>{}(v);
  }
}

template <class V>
class IntMap {
 public:
  using Slot = std::optional<V>;

  IntMap() = default;

  static IntMap from_elem(const V& value, std::size_t len) {
    IntMap m;
    m.slots_.assign(len, Slot(value));
    return m;
  }
  template <class Seq>
  static IntMap from_dense_record(const Seq& seq) {
    IntMap m;
    for (const auto& v : seq) m.slots_.emplace_back(v);
    return m;
  }

  // Makes `key` a valid slot index and returns it.
  std::size_t expand(std::int64_t key) {
    std::size_t i = index(key);
    if (key > kMaxKey) throw KeyTooLargeError();
    if (slots_.size() <= i) slots_.resize(i + 1);
    return i;
  }

  std::optional<V> insert(std::int64_t key, V value) {
    std::size_t i = expand(key);
    std::optional<V> old = std::move(slots_[i]);
    slots_[i] = std::move(value);
    return old;
  }

  const V* get(std::int64_t key) const {
    std::size_t i = index(key);
    return i < slots_.size() && slots_[i] ? &*slots_[i] : nullptr;
  }
  V* get_mut(std::int64_t key) {
    std::size_t i = index(key);
    return i < slots_.size() && slots_[i] ? &*slots_[i] : nullptr;
  }
  V& get_mut_or_default(std::int64_t key) {
    std::size_t i = expand(key);
    if (!slots_[i]) slots_[i].emplace();
    return *slots_[i];
  }

  std::optional<V> remove(std::int64_t key) {
    std::size_t i = index(key);
    if (i >= slots_.size() || !slots_[i]) return std::nullopt;
    std::optional<V> old = std::move(slots_[i]);
    slots_[i].reset();
    return old;
  }

  // Every slot, empty ones included.
  const std::vector<Slot>& iter() const { return slots_; }
  std::size_t len() const { return slots_.size(); }

  // The occupied slots as (key, value) in ascending key order.
  std::vector<std::pair<std::int64_t, const V*>> iter_entries() const {
    std::vector<std::pair<std::int64_t, const V*>> out;
    for (std::size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i]) out.emplace_back(static_cast<std::int64_t>(i), &*slots_[i]);
    return out;
  }
  template <class F>
  void for_each_value(F&& f) const {
    for (const Slot& s : slots_)
      if (s) f(*s);
  }
  template <class F>
  void for_each_value_mut(F&& f) {
    for (Slot& s : slots_)
      if (s) f(*s);
  }

  std::optional<std::int64_t> last_index() const {
    for (std::size_t i = slots_.size(); i > 0; --i)
      if (slots_[i - 1]) return static_cast<std::int64_t>(i - 1);
    return std::nullopt;
  }

  // The positions where this map differs from `prev`, with this map's slot (null when empty).
  std::vector<std::pair<std::size_t, const V*>> diff(const IntMap& prev) const {
    std::vector<std::pair<std::size_t, const V*>> out;
    std::size_t n = std::max(slots_.size(), prev.slots_.size());
    for (std::size_t i = 0; i < n; ++i) {
      const V* mine = i < slots_.size() && slots_[i] ? &*slots_[i] : nullptr;
      const V* theirs = i < prev.slots_.size() && prev.slots_[i] ? &*prev.slots_[i] : nullptr;
      bool same = (mine == nullptr) == (theirs == nullptr) && (mine == nullptr || *mine == *theirs);
      if (!same) out.emplace_back(i, mine);
    }
    return out;
  }

  friend bool operator==(const IntMap& a, const IntMap& b) {
    const auto& s = a.slots_.size() <= b.slots_.size() ? a.slots_ : b.slots_;
    const auto& l = a.slots_.size() <= b.slots_.size() ? b.slots_ : a.slots_;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i] != l[i]) return false;
    for (std::size_t i = s.size(); i < l.size(); ++i)
      if (l[i]) return false;
    return true;
  }

  // The hashes of the occupied values in key order; keys and length take no part.
  std::size_t hash() const {
    std::size_t seed = 0;
    for (const Slot& s : slots_)
      if (s) hash_mix(seed, hash_of(*s));
    return seed;
  }

  // IntMap([Some(T), None]) with `text` giving a value's text form.
  template <class F>
  std::string text_form(F&& text) const {
    std::string out = "IntMap([";
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (i) out += ", ";
      if (slots_[i]) {
        out += "Some(";
        out += text(*slots_[i]);
        out += ')';
      } else {
        out += "None";
      }
    }
    out += "])";
    return out;
  }

 private:
  static std::size_t index(std::int64_t key) {
    if (key < 0) throw NegativeKeyError();
    return static_cast<std::size_t>(key);
  }

  std::vector<Slot> slots_;
};

}  // namespace vorn::sqlite
