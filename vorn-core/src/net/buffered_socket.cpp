#include "vorn/core/net/buffered_socket.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "vorn/core/bug.h"

namespace vorn::net {

// --- WriteBuffer ---

WriteBuffer::WriteBuffer() { buf_.reserve(kInitialCapacity); }

std::vector<std::uint8_t>& WriteBuffer::buf_mut() {
  buf_.resize(bytes_written_);
  sanity_check();
  return buf_;
}

void WriteBuffer::set_bytes_written(std::size_t n) {
  bytes_written_ = n;
  sanity_check();
}

ByteSpan WriteBuffer::get() const {
  return ByteSpan(buf_.data() + bytes_flushed_, bytes_written_ - bytes_flushed_);
}

void WriteBuffer::consume(std::size_t n) {
  if (n > std::numeric_limits<std::size_t>::max() - bytes_flushed_) panic("self.bytes_flushed + amt overflowed");
  std::size_t flushed = bytes_flushed_ + n;
  if (flushed > bytes_written_) panic("assertion failed: new_bytes_flushed <= self.bytes_written");
  bytes_flushed_ = flushed;
  if (bytes_flushed_ == bytes_written_) bytes_flushed_ = bytes_written_ = 0;
  sanity_check();
}

void WriteBuffer::sanity_check() const {
  if (buf_.capacity() == 0) panic("assertion `left != right` failed\n  left: 0\n right: 0");
  if (bytes_written_ > buf_.size()) panic("assertion failed: self.bytes_written <= self.buf.len()");
  if (bytes_flushed_ > bytes_written_) panic("assertion failed: self.bytes_flushed <= self.bytes_written");
}

// --- ReadBuffer ---

ReadBuffer::ReadBuffer() : filled_(BytesMut::with_capacity(kBlockSize)) {}

std::size_t ReadBuffer::reserve(std::size_t missing) {
  // Grow with what is held so far rather than with what the peer announced, so a large length
  // field costs memory only as its bytes arrive.
  std::size_t held = filled_.size();
  std::size_t ask = std::max(kReadSize, std::min(missing, held));
  if (spare_capacity() >= ask) return ask;
  if (filled_.try_reclaim(ask)) return ask;
  // Fresh storage starts with a copy of what is held (usually part of one message), so that the
  // bytes read next join it without copying them; it has room for several reads.
  BytesMut fresh = BytesMut::with_capacity(held + std::max(ask, kBlockSize));
  fresh.put_slice(filled_.span());
  filled_ = std::move(fresh);
  return ask;
}

Task<IoResult<void>> ReadBuffer::read(std::size_t len, Socket& socket) {
  while (filled_.size() < len) {
    std::size_t ask = reserve(len - filled_.size());
    SliceBuf room(std::span<std::uint8_t>(filled_.data() + filled_.size(), ask));
    IoResult<std::size_t> n = co_await socket.read(room);
    if (!n) co_return unexpected(std::move(n).error());
    if (*n == 0) {
      co_return unexpected(IoError::custom(
          IoErrorKind::UnexpectedEof,
          BoxDynError(fmt::format("expected to read {} bytes, got {} bytes at EOF", len, filled_.size()))));
    }
    filled_.advance_mut(*n);
  }
  co_return IoResult<void>{};
}

// --- BufferedSocket ---

BufferedSocket::BufferedSocket(BoxedSocket socket) : socket_(std::move(socket)) {}

Task<IoResult<void>> BufferedSocket::flush() {
  while (!write_buf_.is_empty()) {
    IoResult<std::size_t> n = co_await socket_.write(write_buf_.get());
    if (!n) co_return unexpected(std::move(n).error());
    // A socket that takes nothing of a non-empty write would make this loop spin.
    if (*n == 0) co_return unexpected(IoError::custom(IoErrorKind::WriteZero, BoxDynError("failed to write whole buffer")));
    write_buf_.consume(*n);
  }
  co_return co_await socket_.flush();
}

}  // namespace vorn::net
