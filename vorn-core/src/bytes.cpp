/*
 * Implements shared byte buffers and the writers over them. Bytes is a read view and BytesMut a
 * growable one; both point into counted storage, so cutting a part adds a reference instead of
 * copying. BytesMut keeps its parts from overlapping, can join neighbours again, and takes its
 * block back once no part is held. BufMut writes through chunk_mut and advance_mut, which VecBuf
 * and SliceBuf provide over a vector and a fixed span.
 */
#include "vorn/core/bytes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "vorn/core/bug.h"

namespace vorn {
namespace {

constexpr std::size_t kMaxRoom = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());

// Reports a caller's mistake by throwing. Each function here calls it before changing anything, so
// a refused call leaves the object as it was.
void require(bool ok, const char* what) {
  if (!ok) bug(what);
}

// A block of bytes right after its head, in one allocation.
detail::SharedStorage* new_block(std::size_t capacity) {
  void* memory = ::operator new(sizeof(detail::SharedStorage) + capacity);
  return new (memory) detail::SharedStorage{{1},
                                            [](detail::SharedStorage* s) noexcept {
                                              // The head was built by placement new in raw memory,
                                              // so its destructor is run by hand before the
                                              // matching ::operator delete.
                                              s->~SharedStorage();
                                              ::operator delete(s);
                                            },
                                            capacity};
}

// Right only for storage made by new_block; the bytes of a VecStorage lie in its vector.
std::uint8_t* block_bytes(detail::SharedStorage* s) { return reinterpret_cast<std::uint8_t*>(s + 1); }

// A byte vector that Bytes took over.
struct VecStorage : detail::SharedStorage {
  std::vector<std::uint8_t> bytes;
};

}  // namespace

void detail::bytes_bug(const char* what) { bug(what); }

// --- Bytes ---

Bytes Bytes::copy_from(ByteSpan bytes) { return Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())); }

Bytes Bytes::copy_from(std::string_view bytes) {
  return copy_from(ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Bytes::Bytes(std::vector<std::uint8_t> bytes) {
  // The release function casts back to VecStorage so that delete destroys the vector too.
  auto* owner = new VecStorage{{{1}, [](detail::SharedStorage* s) noexcept { delete static_cast<VecStorage*>(s); }},
                               std::move(bytes)};
  // Taken from the owner's vector, since the parameter has been moved from.
  ptr_ = owner->bytes.data();
  len_ = owner->bytes.size();
  owner_ = owner;
}

Bytes Bytes::slice(std::size_t begin, std::size_t end) const {
  require(begin <= end && end <= len_, "Bytes::slice out of range");
  if (owner_) detail::acquire(owner_, 1);
  return Bytes(owner_, ptr_ + begin, end - begin);
}

// Cuts off the first `at` bytes without copying. The front part must be built before advance moves
// ptr_.
Bytes Bytes::split_to(std::size_t at) {
  require(at <= len_, "Bytes::split_to out of range");
  if (owner_) detail::acquire(owner_, 1);
  Bytes front(owner_, ptr_, at);
  advance(at);
  return front;
}

Bytes Bytes::split_off(std::size_t at) {
  require(at <= len_, "Bytes::split_off out of range");
  if (owner_) detail::acquire(owner_, 1);
  Bytes back(owner_, ptr_ + at, len_ - at);
  len_ = at;
  return back;
}

std::uint8_t Bytes::get_u8() {
  require(len_ >= 1, "Bytes::get_u8 past the end");
  std::uint8_t v = ptr_[0];
  advance(1);
  return v;
}

std::uint16_t Bytes::get_u16() { return static_cast<std::uint16_t>(get_be(2)); }

std::uint64_t Bytes::get_be(std::size_t width) {
  require(len_ >= width, "Bytes: integer read past the end");
  std::uint64_t v = 0;
  // Big-endian: the first byte ends up highest, so 01 02 gives 0x0102. Widths above 8 would push
  // the first bytes out of v.
  for (std::size_t i = 0; i < width; ++i) v = v << 8 | ptr_[i];
  advance(width);
  return v;
}

std::uint32_t Bytes::get_u32() { return static_cast<std::uint32_t>(get_be(4)); }

std::uint64_t Bytes::get_u64() { return get_be(8); }

// Compares content; two values need not share storage to be equal.
bool operator==(const Bytes& a, const Bytes& b) { return a.view() == b.view(); }

// --- BufMut ---

void BufMut::put_slice(ByteSpan src) {
  require(src.size() <= remaining_mut(), "BufMut::put_slice: not enough room");
  // A chunk may be shorter than src, so this loops. An implementation must return a non-empty
  // chunk while it has room, or n stays 0 and the loop never ends.
  while (!src.empty()) {
    auto chunk = chunk_mut();
    std::size_t n = std::min(chunk.size(), src.size());
    std::memcpy(chunk.data(), src.data(), n);
    advance_mut(n);
    src = src.subspan(n);
  }
}

void BufMut::put_bytes(std::uint8_t value, std::size_t count) {
  std::uint8_t block[64];
  std::memset(block, value, sizeof block);
  // Goes in blocks of up to 64 bytes: a count of 150 is written as 64, 64 and 22.
  while (count > 0) {
    std::size_t n = std::min(count, sizeof block);
    put_slice(ByteSpan(block, n));
    count -= n;
  }
}

void BufMut::put_be(std::uint64_t v, int width) {
  std::uint8_t b[8];
  // Highest byte first, and bits above width are dropped: -2 at width 2 gives FF FE. Width must
  // not exceed the 8 bytes of b.
  for (int i = 0; i < width; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
  put_slice(ByteSpan(b, static_cast<std::size_t>(width)));
}

void BufMut::put_le(std::uint64_t v, int width) {
  std::uint8_t b[8];
  for (int i = 0; i < width; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  put_slice(ByteSpan(b, static_cast<std::size_t>(width)));
}

// --- BytesMut ---

BytesMut BytesMut::with_capacity(std::size_t capacity) {
  BytesMut b;
  // Zero capacity allocates nothing; the first write gets a block through reserve.
  if (capacity > 0) {
    b.storage_ = new_block(capacity);
    b.ptr_ = block_bytes(b.storage_);
    b.cap_ = capacity;
  }
  return b;
}

BytesMut BytesMut::copy_from(ByteSpan bytes) {
  BytesMut b = with_capacity(bytes.size());
  b.put_slice(bytes);
  return b;
}

void BytesMut::reserve(std::size_t additional) {
  if (cap_ - len_ >= additional) return;
  // Doubling keeps a run of small appends from copying each time. With 60 of 64 bytes used and 10
  // more wanted, the new capacity is max(70, 128, 64) = 128.
  std::size_t want = std::max({len_ + additional, cap_ * 2, std::size_t{64}});
  detail::SharedStorage* fresh = new_block(want);
  if (len_) std::memcpy(block_bytes(fresh), ptr_, len_);
  // Must follow the copy, as it gives up this buffer's hold on the old block. Parts cut earlier
  // still keep that block alive, while pointers taken from this buffer are stale.
  drop();
  storage_ = fresh;
  ptr_ = block_bytes(fresh);
  cap_ = want;
}

// Takes back the room in front of the content that cut-off parts used, without allocating. It
// succeeds only if the count equals this buffer's own reference plus its spare ones, so no part
// can see its bytes overwritten. With 20 of 64 bytes cut off and released, the other 44 move to
// the front and the capacity is 64 again.
bool BytesMut::try_reclaim(std::size_t additional) noexcept {
  if (!storage_ || storage_->capacity == 0 || storage_->capacity - len_ < additional) return false;
  // Acquire: what the last other holders did with the bytes happens before they are overwritten.
  if (storage_->refs.load(std::memory_order_acquire) != 1 + spare_refs_) return false;
  std::uint8_t* front = block_bytes(storage_);
  // memmove, because the old and new places may overlap.
  if (ptr_ != front) std::memmove(front, ptr_, len_);
  ptr_ = front;
  cap_ = storage_->capacity;
  return true;
}

void BytesMut::truncate(std::size_t len) {
  if (len < len_) len_ = len;
}

void BytesMut::resize(std::size_t len, std::uint8_t value) {
  if (len <= len_) {
    len_ = len;
    return;
  }
  // May move the content, so ptr_ is read only afterwards.
  reserve(len - len_);
  std::memset(ptr_ + len_, value, len - len_);
  len_ = len;
}

BytesMut BytesMut::split_off(std::size_t at) {
  require(at <= len_, "BytesMut::split_off out of range");
  BytesMut back;
  back.storage_ = share();
  back.ptr_ = ptr_ + at;
  back.len_ = len_ - at;
  back.cap_ = cap_ - at;
  // The back part gets all the unused room and this one is left full. Its next write therefore has
  // to move to a new block and cannot run into the back part's bytes.
  len_ = cap_ = at;
  return back;
}

void BytesMut::unsplit(BytesMut other) {
  if (other.empty()) return;
  if (cap_ == 0) {
    *this = std::move(other);
    return;
  }
  // Joins in place only if other starts exactly where this buffer ends and no unused room lies
  // between; anything else is copied below.
  if (storage_ && storage_ == other.storage_ && ptr_ + len_ == other.ptr_ && len_ == cap_) {
    len_ += other.len_;
    cap_ += other.cap_;
    // The references of the joined part stay with this buffer.
    spare_refs_ += 1 + std::exchange(other.spare_refs_, 0);
    // Keeps other from releasing references that this buffer now counts as spare. The total stays
    // the same, which try_reclaim relies on.
    other.storage_ = nullptr;
    return;
  }
  put_slice(other.span());
}

std::size_t BytesMut::remaining_mut() const { return kMaxRoom - len_; }

void BytesMut::advance_mut(std::size_t n) {
  require(n <= cap_ - len_, "BytesMut::advance_mut past the capacity");
  len_ += n;
}

std::span<std::uint8_t> BytesMut::chunk_mut() {
  // A full buffer grows first, so the chunk is never empty, as the loop in BufMut::put_slice
  // needs.
  if (cap_ == len_) reserve(64);
  return {ptr_ + len_, cap_ - len_};
}

void BytesMut::put_slice(ByteSpan src) {
  // Keeps null pointers of an empty source or an unallocated buffer away from memcpy.
  if (src.empty()) return;
  reserve(src.size());
  std::memcpy(ptr_ + len_, src.data(), src.size());
  len_ += src.size();
}

// Zeroes the unused room and counts it as content. With 3 of 8 bytes written it returns all 8, so
// a caller must note the old length beforehand if it matters.
std::span<std::uint8_t> BytesMut::init_mut() {
  if (cap_ > len_) std::memset(ptr_ + len_, 0, cap_ - len_);
  len_ = cap_;
  return {ptr_, len_};
}

// --- VecBuf ---

std::size_t VecBuf::remaining_mut() const { return kMaxRoom - v_->size(); }

void VecBuf::advance_mut(std::size_t n) {
  require(n <= scratch_.size(), "VecBuf::advance_mut past the chunk");
  // Bytes written to the chunk reach the vector only here, so asking for a chunk does not change
  // its length.
  v_->insert(v_->end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(n));
}

void VecBuf::put_slice(ByteSpan src) { v_->insert(v_->end(), src.begin(), src.end()); }

// --- SliceBuf ---

void SliceBuf::advance_mut(std::size_t n) {
  require(n <= s_.size(), "SliceBuf::advance_mut past the end");
  // s_ is the room still unwritten: after 2 of 4 bytes, it covers the last 2.
  s_ = s_.subspan(n);
}

}  // namespace vorn
