#pragma once
// Byte buffers: Bytes (shared, immutable, with an advancing read position), BytesMut (growable,
// splits and re-joins over shared storage without copying) and the BufMut/ReadBuf write
// interface over BytesMut, byte vectors and plain slices. One thread uses a buffer at a time;
// storage shared by split parts is counted atomically.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace vorn {

using ByteSpan = std::span<const std::uint8_t>;

class Bytes {
 public:
  Bytes() = default;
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
  void advance(std::size_t n);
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
  Bytes(std::shared_ptr<const void> owner, const std::uint8_t* ptr, std::size_t len)
      : owner_(std::move(owner)), ptr_(ptr), len_(len) {}
  std::uint64_t get_be(std::size_t width);
  std::shared_ptr<const void> owner_;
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
  BytesMut(BytesMut&& other) noexcept;
  BytesMut& operator=(BytesMut&& other) noexcept;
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
  BytesMut split_to(std::size_t at);
  // Removes and returns the bytes from `at` on with the spare room. REQUIRES: at <= size().
  BytesMut split_off(std::size_t at);
  // Removes and returns the whole content, leaving the spare room.
  BytesMut split() { return split_to(len_); }
  // Appends `other`; re-joins without copying when it directly follows this buffer's bytes
  // in the same storage.
  void unsplit(BytesMut other);
  Bytes freeze() &&;
  bool shares_storage_with(const BytesMut& other) const { return storage_ && storage_ == other.storage_; }

  std::size_t remaining_mut() const override;
  void advance_mut(std::size_t n) override;
  std::span<std::uint8_t> chunk_mut() override;
  void put_slice(ByteSpan src) override;
  using BufMut::put_slice;
  // Zero-fills up to the capacity and returns the whole content.
  std::span<std::uint8_t> init_mut() override;

 private:
  std::shared_ptr<std::uint8_t[]> storage_;
  std::uint8_t* ptr_ = nullptr;
  std::size_t len_ = 0;
  std::size_t cap_ = 0;
};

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
