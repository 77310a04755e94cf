#pragma once
// Byte buffers: Bytes (shared, immutable, with an advancing read position), BytesMut (growable,
// splits and re-joins over shared storage without copying) and the BufMut/ReadBuf write
// interface over BytesMut, byte vectors and plain slices. One thread uses a buffer at a time;
// storage shared by split parts is counted atomically, so parts may live on other threads.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

// Makes room for `additional` more elements past the size. The capacity at least doubles when it
// grows, so a run of appends through this moves the contents O(log n) times, not once per append
// (std::vector::reserve(size() + n) grows to exactly that). REQUIRES: size() + additional does not
// overflow; more than max_size() throws std::length_error as reserve does.
template <class T, class A>
void reserve_additional(std::vector<T, A>& v, std::size_t additional) {
  if (v.capacity() - v.size() >= additional) return;
  v.reserve(std::max(v.size() + additional, std::min(v.capacity() * 2, v.max_size())));
}

using ByteSpan = std::span<const std::uint8_t>;

namespace detail {
// Throws InternalBug for a broken precondition of a buffer operation.
[[noreturn]] void bytes_bug(const char* what);

// The head of a storage block shared by buffer parts: the number of references held to it, and
// how it is freed when the last goes.
struct SharedStorage {
  std::atomic<std::size_t> refs;
  void (*free)(SharedStorage*) noexcept;
  std::size_t capacity = 0;  // of the bytes right after the head; 0 for other storage
};

inline void acquire(SharedStorage* s, std::size_t n) noexcept { s->refs.fetch_add(n, std::memory_order_relaxed); }
// Acquire-release: every use of the bytes by the other holders happens before the block is freed.
inline void release(SharedStorage* s, std::size_t n) noexcept {
  if (s->refs.fetch_sub(n, std::memory_order_acq_rel) == n) s->free(s);
}
}  // namespace detail

class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes& other) noexcept : owner_(other.owner_), ptr_(other.ptr_), len_(other.len_) {
    if (owner_) detail::acquire(owner_, 1);
  }
  Bytes(Bytes&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)),
        ptr_(std::exchange(other.ptr_, nullptr)),
        len_(std::exchange(other.len_, 0)) {}
  Bytes& operator=(const Bytes& other) noexcept {
    Bytes(other).swap(*this);
    return *this;
  }
  Bytes& operator=(Bytes&& other) noexcept {
    Bytes(std::move(other)).swap(*this);
    return *this;
  }
  ~Bytes() {
    if (owner_) detail::release(owner_, 1);
  }
  void swap(Bytes& other) noexcept {
    std::swap(owner_, other.owner_);
    std::swap(ptr_, other.ptr_);
    std::swap(len_, other.len_);
  }

  static Bytes copy_from(ByteSpan bytes);
  static Bytes copy_from(std::string_view bytes);
  explicit Bytes(std::vector<std::uint8_t> bytes);

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  const std::uint8_t* data() const { return ptr_; }
  ByteSpan span() const { return {ptr_, len_}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(ptr_), len_}; }
  std::uint8_t operator[](std::size_t i) const { return ptr_[i]; }
  const std::uint8_t* begin() const { return ptr_; }
  const std::uint8_t* end() const { return ptr_ + len_; }

  // The read position: the unread bytes are the content; advancing drops them from the front.
  std::size_t remaining() const { return len_; }
  // REQUIRES: n <= size().
  void advance(std::size_t n) {
    if (n > len_) detail::bytes_bug("Bytes::advance past the end");
    ptr_ += n;
    len_ -= n;
  }
  // [begin, end) sharing the storage. REQUIRES: begin <= end <= size().
  Bytes slice(std::size_t begin, std::size_t end) const;
  // Removes and returns the first `at` bytes. REQUIRES: at <= size().
  Bytes split_to(std::size_t at);
  // Removes and returns the bytes from `at` on. REQUIRES: at <= size().
  Bytes split_off(std::size_t at);

  // Big-endian reads that advance the position. REQUIRES: enough bytes remain.
  std::uint8_t get_u8();
  std::int8_t get_i8() { return static_cast<std::int8_t>(get_u8()); }
  std::uint16_t get_u16();
  std::int16_t get_i16() { return static_cast<std::int16_t>(get_u16()); }
  std::uint32_t get_u32();
  std::int32_t get_i32() { return static_cast<std::int32_t>(get_u32()); }
  std::uint64_t get_u64();
  std::int64_t get_i64() { return static_cast<std::int64_t>(get_u64()); }

  friend bool operator==(const Bytes& a, const Bytes& b);
  // Whether both views share one storage block (no copy was made).
  bool shares_storage_with(const Bytes& other) const { return owner_ && owner_ == other.owner_; }

 private:
  friend class BytesMut;
  friend class BytesCursor;
  // Adopts one reference to `owner`.
  Bytes(detail::SharedStorage* owner, const std::uint8_t* ptr, std::size_t len) : owner_(owner), ptr_(ptr), len_(len) {}
  std::uint64_t get_be(std::size_t width);
  detail::SharedStorage* owner_ = nullptr;
  const std::uint8_t* ptr_ = nullptr;
  std::size_t len_ = 0;
};

// The write interface: remaining room, the writable chunk, advancing the written length, and
// appending slices, repeated bytes and integers of each width and byte order.
class BufMut {
 public:
  virtual ~BufMut() = default;
  virtual std::size_t remaining_mut() const = 0;
  // REQUIRES: the first n bytes of chunk_mut() were written.
  virtual void advance_mut(std::size_t n) = 0;
  // Writable room after the written bytes; may be uninitialised. Growable buffers make room.
  virtual std::span<std::uint8_t> chunk_mut() = 0;
  virtual void put_slice(ByteSpan src);

  void put_slice(std::string_view src) { put_slice(ByteSpan(reinterpret_cast<const std::uint8_t*>(src.data()), src.size())); }
  void put_u8(std::uint8_t v) { put_slice(ByteSpan(&v, 1)); }
  void put_i8(std::int8_t v) { put_u8(static_cast<std::uint8_t>(v)); }
  void put_bytes(std::uint8_t value, std::size_t count);
  void put_u16(std::uint16_t v) { put_be(v, 2); }
  void put_i16(std::int16_t v) { put_be(static_cast<std::uint16_t>(v), 2); }
  void put_u32(std::uint32_t v) { put_be(v, 4); }
  void put_i32(std::int32_t v) { put_be(static_cast<std::uint32_t>(v), 4); }
  void put_u64(std::uint64_t v) { put_be(v, 8); }
  void put_i64(std::int64_t v) { put_be(static_cast<std::uint64_t>(v), 8); }
  void put_u16_le(std::uint16_t v) { put_le(v, 2); }
  void put_u32_le(std::uint32_t v) { put_le(v, 4); }
  void put_u64_le(std::uint64_t v) { put_le(v, 8); }

 protected:
  BufMut() = default;
  BufMut(const BufMut&) = default;
  BufMut& operator=(const BufMut&) = default;

 private:
  void put_be(std::uint64_t v, int width);
  void put_le(std::uint64_t v, int width);
};

// A buffer that a socket reads into; init_mut gives it as one initialised writable slice.
class ReadBuf : public BufMut {
 public:
  virtual std::span<std::uint8_t> init_mut() = 0;
};

class BytesMut final : public ReadBuf {
 public:
  BytesMut() = default;
  static BytesMut with_capacity(std::size_t capacity);
  static BytesMut copy_from(ByteSpan bytes);
  BytesMut(BytesMut&& other) noexcept
      : storage_(std::exchange(other.storage_, nullptr)),
        ptr_(std::exchange(other.ptr_, nullptr)),
        len_(std::exchange(other.len_, 0)),
        cap_(std::exchange(other.cap_, 0)),
        spare_refs_(std::exchange(other.spare_refs_, 0)) {}
  BytesMut& operator=(BytesMut&& other) noexcept {
    if (this != &other) {
      drop();
      storage_ = std::exchange(other.storage_, nullptr);
      ptr_ = std::exchange(other.ptr_, nullptr);
      len_ = std::exchange(other.len_, 0);
      cap_ = std::exchange(other.cap_, 0);
      spare_refs_ = std::exchange(other.spare_refs_, 0);
    }
    return *this;
  }
  ~BytesMut() override { drop(); }
  BytesMut(const BytesMut&) = delete;
  BytesMut& operator=(const BytesMut&) = delete;

  std::size_t size() const { return len_; }
  std::size_t capacity() const { return cap_; }
  bool empty() const { return len_ == 0; }
  std::uint8_t* data() { return ptr_; }
  const std::uint8_t* data() const { return ptr_; }
  ByteSpan span() const { return {ptr_, len_}; }
  std::span<std::uint8_t> span_mut() { return {ptr_, len_}; }
  std::uint8_t& operator[](std::size_t i) { return ptr_[i]; }
  std::uint8_t operator[](std::size_t i) const { return ptr_[i]; }

  // Makes room for `additional` more bytes; may move the content to new storage.
  void reserve(std::size_t additional);
  void truncate(std::size_t len);
  void clear() { truncate(0); }
  void resize(std::size_t len, std::uint8_t value);
  void extend_from_slice(ByteSpan src) { put_slice(src); }

  // Removes and returns the first `at` bytes with their room. REQUIRES: at <= size().
  BytesMut split_to(std::size_t at) {
    if (at > len_) detail::bytes_bug("BytesMut::split_to out of range");
    BytesMut front;
    front.ptr_ = ptr_;
    front.len_ = front.cap_ = at;
    if (at == cap_) {
      // Nothing stays here: the front takes over every reference held.
      front.storage_ = std::exchange(storage_, nullptr);
      front.spare_refs_ = std::exchange(spare_refs_, 0);
      ptr_ = nullptr;
      len_ = cap_ = 0;
      return front;
    }
    front.storage_ = share();
    ptr_ += at;
    len_ -= at;
    cap_ -= at;
    return front;
  }
  // Removes and returns the bytes from `at` on with the spare room. REQUIRES: at <= size().
  BytesMut split_off(std::size_t at);
  // Removes and returns the whole content, leaving the spare room.
  BytesMut split() { return split_to(len_); }
  // Appends `other`; re-joins without copying when it directly follows this buffer's bytes
  // in the same storage.
  void unsplit(BytesMut other);
  // When no other part holds this buffer's storage and it has room for `additional` more bytes,
  // moves the content to the front of the storage and takes all of it as capacity.
  bool try_reclaim(std::size_t additional) noexcept;
  Bytes freeze() && {
    // The buffer's own reference passes to the Bytes; spare ones are given back.
    if (spare_refs_ > 0) detail::release(storage_, spare_refs_);
    Bytes b(std::exchange(storage_, nullptr), ptr_, len_);
    ptr_ = nullptr;
    len_ = cap_ = spare_refs_ = 0;
    return b;
  }
  bool shares_storage_with(const BytesMut& other) const { return storage_ && storage_ == other.storage_; }
  bool shares_storage_with(const Bytes& other) const { return storage_ && storage_ == other.owner_; }

  std::size_t remaining_mut() const override;
  void advance_mut(std::size_t n) override;
  std::span<std::uint8_t> chunk_mut() override;
  void put_slice(ByteSpan src) override;
  using BufMut::put_slice;
  // Zero-fills up to the capacity and returns the whole content.
  std::span<std::uint8_t> init_mut() override;

 private:
  friend class BytesCursor;
  // References are taken from the count in batches, so that splitting a part off a buffer
  // usually costs no atomic operation; the unused rest is given back with the buffer.
  static constexpr std::size_t kRefBatch = 1024;

  // One reference to storage_ (none when there is no storage) for a part split off.
  detail::SharedStorage* share() noexcept {
    if (!storage_) return nullptr;
    if (spare_refs_ == 0) {
      detail::acquire(storage_, kRefBatch);
      spare_refs_ = kRefBatch;
    }
    --spare_refs_;
    return storage_;
  }
  void drop() noexcept {
    if (storage_) detail::release(storage_, 1 + spare_refs_);
    storage_ = nullptr;
    spare_refs_ = 0;
  }

  // This buffer holds 1 + spare_refs_ references to storage_.
  detail::SharedStorage* storage_ = nullptr;
  std::uint8_t* ptr_ = nullptr;
  std::size_t len_ = 0;
  std::size_t cap_ = 0;
  std::size_t spare_refs_ = 0;
};

// A view of a BytesMut's bytes from which front parts are cut as Bytes one after another without
// updating the buffer for each: the view and a batch of references are the cursor's own, so a
// loop cutting parts keeps them in registers. What was consumed is removed from the buffer once,
// by commit() or when the cursor ends. Nothing but appending may change the buffer while a cursor
// over it lives; the parts cut may be copied and dropped on any thread like any Bytes.
class BytesCursor {
 public:
  explicit BytesCursor(BytesMut& buf) noexcept
      : buf_(&buf),
        begin_(buf.ptr_),
        ptr_(buf.ptr_),
        end_(buf.ptr_ + buf.len_),
        storage_(buf.storage_),
        refs_(std::exchange(buf.spare_refs_, 0)) {}
  ~BytesCursor() { settle(); }
  BytesCursor(const BytesCursor&) = delete;
  BytesCursor& operator=(const BytesCursor&) = delete;

  std::size_t size() const { return static_cast<std::size_t>(end_ - ptr_); }
  bool empty() const { return ptr_ == end_; }
  const std::uint8_t* data() const { return ptr_; }
  ByteSpan span() const { return {ptr_, size()}; }
  std::uint8_t operator[](std::size_t i) const { return ptr_[i]; }

  // Cuts the next n bytes off as a Bytes sharing the buffer's storage. REQUIRES: n <= size().
  Bytes split_to(std::size_t n) {
    if (n > size()) detail::bytes_bug("BytesCursor::split_to out of range");
    Bytes part(share(), ptr_, n);
    ptr_ += n;
    return part;
  }
  // Consumes the next n bytes. REQUIRES: n <= size().
  void advance(std::size_t n) {
    if (n > size()) detail::bytes_bug("BytesCursor::advance past the end");
    ptr_ += n;
  }
  // Removes what was consumed from the front of the buffer and gives the unused references back
  // to it; the cursor goes on from there. Throws InternalBug when the buffer's front was moved or
  // its storage replaced meanwhile (bytes appended are fine).
  void commit() {
    if (!settle()) detail::bytes_bug("BytesCursor::commit after the buffer was changed");
  }

 private:
  // commit(), or when the buffer was changed under the cursor, only the cursor's own references
  // given back to its storage, so that every count stays right, and the cursor left empty at
  // the buffer's new front.
  bool settle() noexcept {
    const std::size_t used = static_cast<std::size_t>(ptr_ - begin_);
    if (buf_->storage_ != storage_ || buf_->ptr_ != begin_ || buf_->len_ < used) {
      if (refs_ > 0) detail::release(storage_, std::exchange(refs_, 0));
      // An empty view of the buffer as it is now: nothing more is cut from the stale one.
      begin_ = buf_->ptr_;
      ptr_ = end_ = begin_;
      storage_ = buf_->storage_;
      return false;
    }
    buf_->ptr_ += used;
    buf_->len_ -= used;
    buf_->cap_ -= used;
    buf_->spare_refs_ += std::exchange(refs_, 0);
    begin_ += used;
    return true;
  }

  detail::SharedStorage* share() noexcept {
    if (!storage_) return nullptr;
    if (refs_ == 0) {
      detail::acquire(storage_, BytesMut::kRefBatch);
      refs_ = BytesMut::kRefBatch;
    }
    --refs_;
    return storage_;
  }

  BytesMut* buf_;
  std::uint8_t* begin_;  // the buffer's front as last committed
  const std::uint8_t* ptr_;
  const std::uint8_t* end_;
  detail::SharedStorage* storage_;
  std::size_t refs_;  // references to storage_ held for parts to come
};

// The first n bytes of a buffer or cursor as a Bytes, for a framing step written once for both.
// REQUIRES: n <= size().
inline Bytes split_frozen(BytesMut& buf, std::size_t n) { return buf.split_to(n).freeze(); }
inline Bytes split_frozen(BytesCursor& cursor, std::size_t n) { return cursor.split_to(n); }

// BufMut over a byte vector owned by the caller.
class VecBuf final : public BufMut {
 public:
  explicit VecBuf(std::vector<std::uint8_t>& v) : v_(&v) {}
  std::size_t remaining_mut() const override;
  // A scratch chunk beside the vector, which keeps its length; advance_mut appends the
  // written part of it.
  std::span<std::uint8_t> chunk_mut() override { return scratch_; }
  void advance_mut(std::size_t n) override;
  void put_slice(ByteSpan src) override;
  using BufMut::put_slice;

 private:
  std::vector<std::uint8_t>* v_;
  std::array<std::uint8_t, 64> scratch_;
};

// ReadBuf over a plain mutable slice: writing consumes the slice from the front.
class SliceBuf final : public ReadBuf {
 public:
  explicit SliceBuf(std::span<std::uint8_t> s) : s_(s) {}
  std::size_t remaining_mut() const override { return s_.size(); }
  void advance_mut(std::size_t n) override;
  std::span<std::uint8_t> chunk_mut() override { return s_; }
  std::span<std::uint8_t> init_mut() override { return s_; }

 private:
  std::span<std::uint8_t> s_;
};

}  // namespace vorn
