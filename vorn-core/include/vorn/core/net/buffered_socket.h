#pragma once
// BufferedSocket: a socket with a write buffer that collects encoded messages until a flush and a
// read buffer from which a caller-supplied framing step cuts whole messages. One task uses it at
// a time; it may move between threads with its owner.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorn/core/buf.h"
#include "vorn/core/bytes.h"
#include "vorn/core/error.h"
#include "vorn/core/net/socket.h"
#include "vorn/core/task.h"

namespace vorn::net {

// Encoded messages waiting to be sent. The first bytes_written() bytes of the buffer are complete
// messages, of which the first bytes_flushed() were handed to the socket; bytes beyond
// bytes_written() are remains of a failed encode and are never sent. A broken invariant throws
// InternalBug.
class WriteBuffer {
 public:
  static constexpr std::size_t kInitialCapacity = 8192;

  WriteBuffer();

  // Cuts the buffer back to bytes_written() and returns it for appending; the caller then
  // records the new length with set_bytes_written.
  std::vector<std::uint8_t>& buf_mut();
  // REQUIRES: bytes_flushed() <= n <= the buffer's length.
  void set_bytes_written(std::size_t n);
  // What is still to be sent: [bytes_flushed, bytes_written).
  ByteSpan get() const;
  // Records that n more bytes were sent; both counters return to 0 once everything is sent.
  void consume(std::size_t n);
  bool is_empty() const { return bytes_flushed_ >= bytes_written_; }
  void sanity_check() const;

  std::size_t bytes_written() const { return bytes_written_; }
  std::size_t bytes_flushed() const { return bytes_flushed_; }
  std::size_t capacity() const { return buf_.capacity(); }

 private:
  std::vector<std::uint8_t> buf_;
  std::size_t bytes_written_ = 0;
  std::size_t bytes_flushed_ = 0;
};

// Received bytes not yet consumed (`filled`, oldest first); the socket reads into the spare
// capacity of filled, so cutting messages off its front copies nothing. Storage no message
// holds any more is taken back for the next reads.
class ReadBuffer {
 public:
  // One read asks the socket for this much, or for more when a large message needs it.
  static constexpr std::size_t kReadSize = 8192;
  // Fresh storage has room for this many bytes past what it holds: several reads.
  static constexpr std::size_t kBlockSize = 4 * kReadSize;

  ReadBuffer();

  BytesMut& filled() { return filled_; }
  const BytesMut& filled() const { return filled_; }
  std::size_t spare_capacity() const { return filled_.capacity() - filled_.size(); }

  // Reads from the socket until filled holds at least `len` bytes. End of stream first: an
  // UnexpectedEof error "expected to read {len} bytes, got {held} bytes at EOF".
  Task<IoResult<void>> read(std::size_t len, Socket& socket);
  // Makes spare capacity for the next read towards `missing` more bytes and returns the size of
  // that read: kReadSize, or up to what is held when more is missing, so the room grows
  // geometrically with what is held. Storage no message holds is reused, its held bytes moved
  // to the front; else fresh storage begins with a copy of them.
  std::size_t reserve(std::size_t missing);

 private:
  BytesMut filled_;
};

// What a framing step answers: a finished value (after removing its bytes from the front of
// filled), or the total number of bytes filled must hold before the step is asked again. Both
// are made as the step's Result, with the value built in place: each move of it is a cost on the
// per-message path.
template <class R>
class ReadStep {
 public:
  // A value made from `args` (the fields of an aggregate, or a value to move in).
  template <class... A>
    requires std::is_constructible_v<R, A&&...>
  static Result<ReadStep> done(A&&... args) {
    return Result<ReadStep>(std::in_place, std::in_place, std::forward<A>(args)...);
  }
  static Result<ReadStep> need(std::size_t total) { return Result<ReadStep>(std::in_place, total); }

  bool is_done() const { return value_.has_value(); }
  std::size_t needed() const { return need_; }
  // The finished value, null for a need.
  R* get() { return value_ ? &*value_ : nullptr; }
  R take() && { return std::move(*value_); }

  template <class... A>
  explicit ReadStep(std::in_place_t, A&&... args) : value_(std::in_place, std::forward<A>(args)...) {}
  explicit ReadStep(std::size_t total) : need_(total) {}

 private:
  std::optional<R> value_;
  std::size_t need_ = 0;
};

template <class T>
struct ReadStepValue;
template <class R>
struct ReadStepValue<Result<ReadStep<R>>> {
  using type = R;
};

// A framing step: called with filled, answers Result<ReadStep<R>>.
template <class F>
concept FramingStep = requires { typename ReadStepValue<std::invoke_result_t<F&, BytesMut&>>::type; };

template <class F>
  requires FramingStep<F>
using FramedValue = typename ReadStepValue<std::invoke_result_t<F&, BytesMut&>>::type;

class BufferedSocket {
 public:
  explicit BufferedSocket(BoxedSocket socket);

  WriteBuffer& write_buffer_mut() { return write_buf_; }
  const WriteBuffer& write_buffer() const { return write_buf_; }
  ReadBuffer& read_buffer_mut() { return read_buf_; }
  BoxedSocket& socket() { return socket_; }

  // Appends one encoded message; nothing is sent. On an encoder error the counters stay as they
  // were and the partial bytes are dropped by the next write.
  template <class M, class Ctx = NoContext>
    requires ProtocolEncode<M, Ctx>
  Result<void> write(const M& message, Ctx context = {}) {
    std::vector<std::uint8_t>& buf = write_buf_.buf_mut();
    VORN_TRY(message.encode_with(buf, context));
    write_buf_.set_bytes_written(buf.size());
    return {};
  }

  // Sends every written byte, then flushes the socket (also when nothing was queued). A socket
  // that accepts 0 bytes of a non-empty write fails with WriteZero.
  Task<IoResult<void>> flush();

  // Runs the framing step on filled; for a need of n, reads until n bytes are held and asks
  // again. Read failures and end of stream are Error::Io; step errors pass through unchanged.
  template <class F>
    requires FramingStep<F>
  Task<Result<FramedValue<F>>> try_read(F step) {
    for (;;) {
      Result<ReadStep<FramedValue<F>>> answer = step(read_buf_.filled());
      if (!answer) co_return unexpected(std::move(answer).error());
      if (answer->is_done()) co_return std::move(*answer).take();
      IoResult<void> got = co_await read_buf_.read(answer->needed(), socket_);
      if (!got) co_return unexpected(Error(std::move(got).error()));
    }
  }

  // The framing step run once on the bytes already received, without reading: its answer as it
  // gave it (a finished value, a need, or its error). Lets a consumer take every buffered message
  // without a suspension each, and await try_read only when it runs dry.
  template <class F>
    requires FramingStep<F>
  Result<ReadStep<FramedValue<F>>> try_frame(F&& step) {
    return step(read_buf_.filled());
  }

  // A cursor over the bytes already received, for a driver taking every complete message in
  // them without reading: a framing step written for both BytesMut and BytesCursor (see
  // split_frozen) runs on it until it answers a need, and the consumed length is committed to
  // the read buffer once, when the cursor ends. Nothing else may use this socket meanwhile.
  BytesCursor buffered() { return BytesCursor(read_buf_.filled()); }

  // Shuts the socket down for writing.
  Task<IoResult<void>> shutdown() { return socket_.poll_shutdown(); }

 private:
  WriteBuffer write_buf_;
  BoxedSocket socket_;
  ReadBuffer read_buf_;
};

}  // namespace vorn::net
