#pragma once
// IntMap: a vector of optional values indexed directly by a non-negative 64-bit key, for the
// small dense numbers of an SQLite program (registers, cursors, columns, table ids) and the
// per-branch records of the query-plan logger. The slot vector only grows; equality and hashing
// ignore trailing empty slots. Copies share their slots in runs, and the list of runs, until one
// of them writes there (copy on write): a copy costs one pointer, its first write a pointer per
// run, and comparing two maps skips the runs they share. One map belongs to one thread; copies
// may be used on other threads.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/core/result.h"
#include "vorn/core/std_error.h"

namespace vorn::sqlite {

// The refusal of a negative key by a writing operation, which leaves the map unchanged.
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

// The refusal of a key outside [0, kMaxKey]; reads of such a key find nothing.
using KeyError = std::variant<NegativeKeyError, KeyTooLargeError>;
template <class T>
using KeyResult = Expected<T, KeyError>;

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
    m.resize(len);
    for (std::size_t i = 0; i < len; ++i) m.slot_mut(i) = value;
    return m;
  }
  template <class Seq>
  static IntMap from_dense_record(const Seq& seq) {
    IntMap m;
    for (const auto& v : seq) {
      m.resize(m.len_ + 1);
      m.slot_mut(m.len_ - 1).emplace(v);
    }
    return m;
  }

  // Makes `key` a valid slot index and returns it.
  KeyResult<std::size_t> expand(std::int64_t key) {
    if (key < 0) return unexpected(KeyError(NegativeKeyError()));
    if (key > kMaxKey) return unexpected(KeyError(KeyTooLargeError()));
    auto i = static_cast<std::size_t>(key);
    if (len_ <= i) resize(i + 1);
    return i;
  }

  KeyResult<std::optional<V>> insert(std::int64_t key, V value) {
    std::size_t i = VORN_TRY(expand(key));
    Slot& slot = slot_mut(i);
    std::optional<V> old = std::move(slot);
    slot = std::move(value);
    return old;
  }

  // Stores `value` at `key` unless the slot holds an equal value already, so that a write of what
  // is there leaves the run shared with the map's copies.
  KeyResult<void> set(std::int64_t key, V value) {
    if (const V* old = get(key); old && *old == value) return {};
    VORN_TRY(insert(key, std::move(value)));
    return {};
  }

  const V* get(std::int64_t key) const { return key < 0 ? nullptr : at(static_cast<std::size_t>(key)); }
  V* get_mut(std::int64_t key) {
    if (!get(key)) return nullptr;
    return &*slot_mut(static_cast<std::size_t>(key));
  }
  // Reads that refuse a negative key as the writing operations do; a larger key finds nothing.
  KeyResult<const V*> find(std::int64_t key) const {
    if (key < 0) return unexpected(KeyError(NegativeKeyError()));
    return get(key);
  }
  KeyResult<V*> find_mut(std::int64_t key) {
    if (key < 0) return unexpected(KeyError(NegativeKeyError()));
    return get_mut(key);
  }
  KeyResult<V*> get_mut_or_default(std::int64_t key) {
    Slot& slot = slot_mut(VORN_TRY(expand(key)));
    if (!slot) slot.emplace();
    return &*slot;
  }

  // A negative key is refused; a larger one than any slot holds nothing to remove.
  KeyResult<std::optional<V>> remove(std::int64_t key) {
    if (key < 0) return unexpected(KeyError(NegativeKeyError()));
    auto i = static_cast<std::size_t>(key);
    if (!at(i)) return std::optional<V>();
    Slot& slot = slot_mut(i);
    std::optional<V> old = std::move(slot);
    slot.reset();
    return old;
  }

  // Every slot, empty ones (null) included.
  std::vector<const V*> iter() const {
    std::vector<const V*> out;
    out.reserve(len_);
    for (std::size_t i = 0; i < len_; ++i) out.push_back(at(i));
    return out;
  }
  std::size_t len() const { return len_; }
  // The runs of slots the first write to a copy of the map copies (one pointer each).
  std::size_t runs() const { return chunks().size(); }
  // Whether this map and `other` are copies of one another with no write to either since.
  bool shares_all(const IntMap& other) const { return chunks_ == other.chunks_; }

  // The occupied slots as (key, value) in ascending key order.
  std::vector<std::pair<std::int64_t, const V*>> iter_entries() const {
    std::vector<std::pair<std::int64_t, const V*>> out;
    for_each_entry([&](std::size_t i, const V& v) { out.emplace_back(static_cast<std::int64_t>(i), &v); });
    return out;
  }
  // Calls `f(index, value)` for the occupied slots in ascending key order.
  template <class F>
  void for_each_entry(F&& f) const {
    const Chunks& runs = chunks();
    for (std::size_t c = 0; c < runs.size(); ++c) {
      if (!runs[c]) continue;
      for (std::size_t k = 0; k < kChunk; ++k)
        if (const Slot& s = (*runs[c])[k]) f(c * kChunk + k, *s);
    }
  }
  template <class F>
  void for_each_value(F&& f) const {
    for_each_entry([&](std::size_t, const V& v) { f(v); });
  }
  template <class F>
  void for_each_value_mut(F&& f) {
    for (std::size_t c = 0; c < chunks().size(); ++c) {
      if (!chunks()[c]) continue;
      Chunk& chunk = unshared(c);
      for (Slot& s : chunk)
        if (s) f(*s);
    }
  }

  std::optional<std::int64_t> last_index() const {
    for (std::size_t i = len_; i > 0; --i)
      if (at(i - 1)) return static_cast<std::int64_t>(i - 1);
    return std::nullopt;
  }

  // The positions where this map differs from `prev`, with this map's slot (null when empty).
  std::vector<std::pair<std::size_t, const V*>> diff(const IntMap& prev) const {
    std::vector<std::pair<std::size_t, const V*>> out;
    zip(prev, [&](std::size_t i, const V* mine, const V* theirs) {
      bool same = (mine == nullptr) == (theirs == nullptr) && (mine == nullptr || *mine == *theirs);
      if (!same) out.emplace_back(i, mine);
      return true;
    });
    return out;
  }

  // Calls `f(index, this map's slot, other's slot)` (null when empty) for every index below the
  // larger length, skipping runs of slots that both maps share unchanged since one was copied
  // from the other; stops when `f` returns false. Returns whether it ran to the end.
  template <class F>
  bool zip(const IntMap& other, F&& f) const {
    if (shares_all(other)) return true;
    const Chunks& mine = chunks();
    const Chunks& theirs = other.chunks();
    std::size_t n = std::max(len_, other.len_);
    for (std::size_t c = 0; c * kChunk < n; ++c) {
      const Chunk* a = c < mine.size() ? mine[c].get() : nullptr;
      const Chunk* b = c < theirs.size() ? theirs[c].get() : nullptr;
      if (a == b) continue;
      for (std::size_t i = c * kChunk; i < std::min(n, (c + 1) * kChunk); ++i)
        if (!f(i, at(i), other.at(i))) return false;
    }
    return true;
  }

  friend bool operator==(const IntMap& a, const IntMap& b) {
    return a.zip(b, [](std::size_t, const V* x, const V* y) {
      return (x == nullptr) == (y == nullptr) && (x == nullptr || *x == *y);
    });
  }

  // The hashes of the occupied values in key order; keys and length take no part.
  std::size_t hash() const {
    std::size_t seed = 0;
    for_each_value([&](const V& v) { hash_mix(seed, hash_of(v)); });
    return seed;
  }

  // IntMap([Some(T), None]) with `text` giving a value's text form.
  template <class F>
  std::string text_form(F&& text) const {
    std::string out = "IntMap([";
    for (std::size_t i = 0; i < len_; ++i) {
      if (i) out += ", ";
      if (const V* v = at(i)) {
        out += "Some(";
        out += text(*v);
        out += ')';
      } else {
        out += "None";
      }
    }
    out += "])";
    return out;
  }

 private:
  // Slots live in fixed runs shared between copies of a map until one of them writes to the run;
  // the list of run pointers is shared too, until one of the copies writes anywhere. A run no slot
  // was ever written in is not allocated.
  static constexpr std::size_t kChunk = 16;
  using Chunk = std::array<Slot, kChunk>;
  using Chunks = std::vector<std::shared_ptr<Chunk>>;

  const Chunks& chunks() const {
    static const Chunks none;
    return chunks_ ? *chunks_ : none;
  }
  // The list of runs, copied first when another map shares it.
  Chunks& chunks_mut() {
    if (!chunks_) chunks_ = std::make_shared<Chunks>();
    else if (chunks_.use_count() > 1) chunks_ = std::make_shared<Chunks>(*chunks_);
    return *chunks_;
  }

  const V* at(std::size_t i) const {
    if (i >= len_) return nullptr;
    const Chunk* c = (*chunks_)[i / kChunk].get();
    if (!c) return nullptr;
    const Slot& s = (*c)[i % kChunk];
    return s ? &*s : nullptr;
  }

  void resize(std::size_t len) {
    len_ = len;
    std::size_t runs = (len + kChunk - 1) / kChunk;
    if (runs != chunks().size()) chunks_mut().resize(runs);
  }

  // The run `c`, copied first when another map shares it.
  Chunk& unshared(std::size_t c) {
    std::shared_ptr<Chunk>& p = chunks_mut()[c];
    if (!p) p = std::make_shared<Chunk>();
    else if (p.use_count() > 1) p = std::make_shared<Chunk>(*p);
    return *p;
  }

  // REQUIRES: i < len().
  Slot& slot_mut(std::size_t i) { return unshared(i / kChunk)[i % kChunk]; }

  std::shared_ptr<Chunks> chunks_;  // null while no slot exists
  std::size_t len_ = 0;
};

}  // namespace vorn::sqlite
