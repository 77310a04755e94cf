/*
 * Tests the buffering between message encoding or framing and the socket, without a network. A
 * ScriptedSocket plays back prepared reads, writes and failures and counts the calls made on it,
 * through a State object that the test shares with it. The write tests queue messages and flush
 * them through short, blocked and failing writes. The read tests feed a byte stream in awkward
 * pieces and check that whole messages come out, that bodies still held are not overwritten, and
 * that failures leave the received bytes in place.
 */
#include "vorn/core/net/buffered_socket.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/framing.h"
#include "vorn/core/runtime.h"
#include "testing/scripted_socket.h"

namespace vorn::net {
namespace {

using testing::FramedMessage;
using testing::frame_message;
using testing::ScriptedSocket;
using State = testing::ScriptedSocketState;

// A message that appends its text, or appends its text and then fails.
struct TextMessage {
  std::string text;
  bool fail = false;
  Result<void> encode_with(std::vector<std::uint8_t>& buf, NoContext) const {
    // The text goes in before the failure, so a failed encode leaves partial output behind for the
    // write path to discard.
    buf.insert(buf.end(), text.begin(), text.end());
    if (fail) return unexpected(Error::protocol("encode failed"));
    return {};
  }
};

// type byte + big-endian length (4 + body) + body
std::string wire(char type, const std::string& body) {
  // The length counts its own four bytes but not the type byte: wire('Z', "I") is 'Z', 0, 0, 0, 5,
  // 'I'.
  std::uint32_t len = static_cast<std::uint32_t>(body.size() + 4);
  std::string out(1, type);
  // Goes from the highest byte to the lowest, which gives big-endian order on any host.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(len >> shift & 0xff));
  return out + body;
}

struct Fixture {
  // Declared before socket because members are initialized in declaration order and the socket is
  // built from it. Keeping a share here lets a test add script steps and read the counters after
  // the socket was moved away.
  std::shared_ptr<State> state = std::make_shared<State>();
  BufferedSocket socket{BoxedSocket::of(ScriptedSocket(state))};

  Result<FramedMessage> recv() { return rt::block_on(socket.try_read(frame_message)); }
  IoResult<void> flush() { return rt::block_on(socket.flush()); }
};

TEST(BufferedSocketWrite, FlushSendsTheQueueInSmallWritesInOrder) {
  Fixture f;
  f.state->max_write = 3;
  ASSERT_TRUE(f.socket.write(TextMessage{"Parse;"}));
  ASSERT_TRUE(f.socket.write(TextMessage{"Describe;"}));
  ASSERT_TRUE(f.socket.write(TextMessage{"Sync"}));
  EXPECT_EQ(f.state->try_writes, 0) << "writing only encodes";
  ASSERT_TRUE(f.flush());
  EXPECT_EQ(f.state->written, "Parse;Describe;Sync");
  // 6 + 9 + 4 = 19 bytes at three per write take six full writes and one of a single byte.
  EXPECT_EQ(f.state->try_writes, 7);
  EXPECT_EQ(f.state->flushes, 1);
  const WriteBuffer& wb = f.socket.write_buffer();
  EXPECT_TRUE(wb.is_empty());
  // Once everything is sent, consume() sets both positions back to 0, so the buffer starts over at
  // its front.
  EXPECT_EQ(wb.bytes_written(), 0u);
  EXPECT_EQ(wb.bytes_flushed(), 0u);
  EXPECT_GE(wb.capacity(), WriteBuffer::kInitialCapacity);
}

TEST(BufferedSocketWrite, EmptyFlushStillFlushesTheSocket) {
  Fixture f;
  // With an empty queue the write loop does not run, but the socket's own flush still does.
  ASSERT_TRUE(f.flush());
  EXPECT_EQ(f.state->try_writes, 0);
  EXPECT_EQ(f.state->flushes, 1);
}

TEST(BufferedSocketWrite, WouldBlockWaitsForWritability) {
  Fixture f;
  // The write blocks, sends two bytes and blocks again; the remaining four go out after the script
  // has run dry. That makes one wait per WouldBlock.
  f.state->writes = {State::WouldBlock{}, State::Accept{2}, State::WouldBlock{}};
  ASSERT_TRUE(f.socket.write(TextMessage{"abcdef"}));
  ASSERT_TRUE(f.flush());
  EXPECT_EQ(f.state->written, "abcdef");
  EXPECT_EQ(f.state->write_waits, 2);
}

TEST(BufferedSocketWrite, WriteErrorThenResumedFlushSendsExactlyTheRemainder) {
  Fixture f;
  // Four of the ten bytes are accepted before the error. They were consumed right after that
  // write, so the queue knows where to resume.
  f.state->writes = {State::Accept{4}, State::Fail{IoError::from_errno(EPIPE)}};
  ASSERT_TRUE(f.socket.write(TextMessage{"0123456789"}));
  IoResult<void> first = f.flush();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().raw_os_error(), EPIPE);
  EXPECT_EQ(f.state->written, "0123");
  EXPECT_EQ(f.socket.write_buffer().bytes_flushed(), 4u);
  EXPECT_EQ(f.state->flushes, 0) << "a failed write ends the flush before the socket flush";

  // The new message joins the queue behind the six unsent bytes, and the next flush starts at
  // offset 4, so nothing is repeated or lost.
  ASSERT_TRUE(f.socket.write(TextMessage{"AB"}));
  ASSERT_TRUE(f.flush());
  EXPECT_EQ(f.state->written, "0123456789AB");
  EXPECT_TRUE(f.socket.write_buffer().is_empty());
}

TEST(BufferedSocketWrite, FailedEncodeIsNeverSent) {
  Fixture f;
  ASSERT_TRUE(f.socket.write(TextMessage{"kept;"}));
  Result<void> failed = f.socket.write(TextMessage{"partial", true});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "encountered unexpected or invalid data: encode failed");
  // Five is the length of "kept;". What the failed encode appended lies past that mark, and
  // buf_mut() cuts the buffer back to it the next time it is taken.
  EXPECT_EQ(f.socket.write_buffer().bytes_written(), 5u);
  ASSERT_TRUE(f.socket.write(TextMessage{"next"}));
  ASSERT_TRUE(f.flush());
  EXPECT_EQ(f.state->written, "kept;next");
}

TEST(BufferedSocketWrite, ZeroBytesWrittenIsAWriteZeroErrorNotASpin) {
  Fixture f;
  // After two bytes the socket accepts none. flush() must stop there, since repeating a write that
  // makes no progress would never end.
  f.state->writes = {State::Accept{2}, State::Accept{0}};
  ASSERT_TRUE(f.socket.write(TextMessage{"abcdef"}));
  IoResult<void> r = f.flush();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::WriteZero);
  EXPECT_EQ(r.error().display(), "failed to write whole buffer");
  EXPECT_EQ(f.state->try_writes, 2);
  EXPECT_EQ(f.socket.write_buffer().get().size(), 4u) << "the unsent rest stays queued";
}

TEST(WriteBuffer, BrokenBookkeepingIsAnInternalBug) {
  WriteBuffer wb;
  // buf_mut() gives direct access to the storage; the bytes count as queued once
  // set_bytes_written() has been told about them.
  std::vector<std::uint8_t>& buf = wb.buf_mut();
  buf.assign({1, 2, 3});
  wb.set_bytes_written(3);
  try {
    // Three bytes are queued, so consuming four is refused before either position changes.
    wb.consume(4);
    FAIL() << "consume past bytes_written";
  } catch (const InternalBug& e) {
    EXPECT_STREQ(e.what(), "assertion failed: new_bytes_flushed <= self.bytes_written");
  }
  // One flushed byte is needed for the overflow: SIZE_MAX + 1 would wrap to 0 and look valid, so
  // consume() tests for it before adding.
  wb.consume(1);
  try {
    wb.consume(SIZE_MAX);
    FAIL() << "overflowing consume";
  } catch (const InternalBug& e) {
    EXPECT_STREQ(e.what(), "self.bytes_flushed + amt overflowed");
  }
  try {
    // The buffer holds three bytes, so a claim of ten fails the check against its size.
    wb.set_bytes_written(10);
    FAIL() << "bytes_written past the buffer";
  } catch (const InternalBug& e) {
    EXPECT_STREQ(e.what(), "assertion failed: self.bytes_written <= self.buf.len()");
  }
}

TEST(BufferedSocketRead, TwoMessagesInOneReadAreServedWithoutAnotherRead) {
  Fixture f;
  // The two messages are 6 and 13 bytes long and arrive as one piece, so the second recv() finds
  // its message already buffered.
  f.state->reads = {State::Data{wire('Z', "I") + wire('C', "SELECT 1")}};
  Result<FramedMessage> first = f.recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, 'Z');
  EXPECT_EQ(first->body.view(), "I");
  int reads_after_first = f.state->try_reads;
  Result<FramedMessage> second = f.recv();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->type, 'C');
  EXPECT_EQ(second->body.view(), "SELECT 1");
  EXPECT_EQ(f.state->try_reads, reads_after_first);
  EXPECT_TRUE(f.socket.read_buffer_mut().filled().empty());
}

TEST(BufferedSocketRead, SmallChunksAndWouldBlockAssembleTheMessage) {
  Fixture f;
  std::string body(100, 'x');
  f.state->max_read = 3;
  // The first piece ends after seven bytes, two into the body, and reads of at most three bytes
  // split the header as well.
  f.state->reads = {State::WouldBlock{}, State::Data{wire('D', body).substr(0, 7)}, State::WouldBlock{},
                    State::Data{wire('D', body).substr(7)}};
  Result<FramedMessage> m = f.recv();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, 'D');
  EXPECT_EQ(m->body.view(), body);
  EXPECT_EQ(f.state->read_waits, 2);
}

TEST(BufferedSocketRead, MessageLargerThanTheBufferIsReceivedWhole) {
  Fixture f;
  std::string body;
  // The letters repeat every 26 bytes, which does not divide the read size of 5000, so a lost or
  // doubled chunk would shift the pattern and show.
  for (int i = 0; i < 100000; ++i) body.push_back(static_cast<char>('a' + i % 26));
  f.state->max_read = 5000;
  f.state->reads = {State::Data{wire('D', body) + wire('Z', "I")}};
  Result<FramedMessage> m = f.recv();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->body.view(), body);
  Result<FramedMessage> next = f.recv();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->type, 'Z');
}

// Many reads that end inside a message, across several renewals of the read storage: every
// body is whole and stays readable after the buffer moved on to fresh storage.
TEST(BufferedSocketRead, BodiesKeptAcrossStorageRenewals) {
  Fixture f;
  std::string stream;
  std::vector<std::string> bodies;
  for (int i = 0; i < 3000; ++i) {
    // Lengths vary with i % 41 and each body ends in its own number, so a body mixed up with
    // another would not compare equal.
    bodies.push_back(std::string(static_cast<std::size_t>(i % 41), static_cast<char>('a' + i % 26)) + std::to_string(i));
    stream += wire('D', bodies.back());
  }
  f.state->max_read = 4999;
  f.state->reads = {State::Data{stream}};
  std::vector<FramedMessage> got;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    Result<FramedMessage> m = f.recv();
    ASSERT_TRUE(m) << i;
    // Keeping each message holds on to the storage behind its body, so the buffer cannot simply
    // reuse it.
    got.push_back(std::move(*m));
  }
  // The comparison waits until the whole stream has been read, giving later reads every chance to
  // damage an earlier body.
  for (std::size_t i = 0; i < bodies.size(); ++i) ASSERT_EQ(got[i].body.view(), bodies[i]) << i;
}

// Storage no body holds is reused for the next reads; a body still held keeps its bytes, kept
// on this thread or handed to another.
TEST(BufferedSocketRead, ReusedStorageNeverOverwritesAHeldBody) {
  struct Case {
    int keep_every;  // 0: keep none
    bool elsewhere;  // kept bodies are held by another thread
  };
  // Keeping none lets storage be reused freely, keeping each one prevents it, and keeping one in
  // seven mixes the two. The last case releases bodies from another thread while reading goes on.
  for (Case c : {Case{0, false}, Case{1, false}, Case{7, false}, Case{3, true}}) {
    SCOPED_TRACE(::testing::Message() << "keep every " << c.keep_every << (c.elsewhere ? " elsewhere" : ""));
    Fixture f;
    std::string stream;
    std::vector<std::string> bodies;
    for (int i = 0; i < 4000; ++i) {
      bodies.push_back(std::to_string(i) + std::string(static_cast<std::size_t>(i % 53), static_cast<char>('a' + i % 26)));
      stream += wire('D', bodies.back());
    }
    f.state->max_read = 3001;
    f.state->reads = {State::Data{stream}};
    std::vector<std::pair<std::size_t, Bytes>> kept;
    std::vector<std::thread> checkers;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      Result<FramedMessage> m = f.recv();
      if (!m || m->body.view() != bodies[i]) {
        ADD_FAILURE() << "message " << i;
        // Leaves the loop instead of the test: a fatal assertion would return with threads
        // unjoined, and destroying a joinable std::thread terminates the process.
        break;
      }
      if (c.keep_every != 0 && i % static_cast<std::size_t>(c.keep_every) == 0) kept.emplace_back(i, std::move(m->body));
      if (c.elsewhere && kept.size() == 100) {
        // Another thread checks and drops them while this one goes on reading.
        checkers.emplace_back([held = std::move(kept), &bodies] {
          for (const auto& [at, body] : held) EXPECT_EQ(body.view(), bodies[at]) << at;
        });
        // A moved-from vector has an unspecified state, so it is cleared before being filled
        // again.
        kept.clear();
      }
    }
    for (std::thread& t : checkers) t.join();
    // Checks what stayed on this thread, including a last batch of fewer than 100.
    for (const auto& [at, body] : kept) ASSERT_EQ(body.view(), bodies[at]) << at;
  }
}

// Each read asks the socket for a whole chunk: a stream arriving faster than it is framed takes
// one read per kReadSize bytes, however the messages fall.
TEST(BufferedSocketRead, ReadsTakeWholeChunks) {
  Fixture f;
  std::string stream;
  std::size_t count = 0;
  while (stream.size() < 20 * ReadBuffer::kReadSize) stream += wire('D', std::string(count++ % 47, 'r'));
  // The whole stream is available at once, so the number of reads depends only on how much each
  // one asks for.
  f.state->reads = {State::Data{stream}};
  for (std::size_t i = 0; i < count; ++i) {
    Result<FramedMessage> m = f.recv();
    ASSERT_TRUE(m) << i;
  }
  // The size divided by kReadSize, rounded up: a remainder costs one more read.
  EXPECT_EQ(static_cast<std::size_t>(f.state->try_reads), (stream.size() + ReadBuffer::kReadSize - 1) / ReadBuffer::kReadSize);
}

TEST(BufferedSocketRead, EofInTheMiddleOfAMessage) {
  Fixture f;
  // The full message would be 1 + 4 + 100 = 105 bytes, of which 20 arrive before the end of the
  // stream.
  f.state->reads = {State::Data{wire('D', std::string(100, 'x')).substr(0, 20)}};
  Result<FramedMessage> m = f.recv();
  ASSERT_FALSE(m);
  const Error::Io* io = m.error().as<Error::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->error.kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(m.error().display(), "error communicating with database: expected to read 105 bytes, got 20 bytes at EOF");
  EXPECT_EQ(f.socket.read_buffer_mut().filled().size(), 20u) << "received bytes stay buffered";
}

TEST(BufferedSocketRead, SocketAndStepFailures) {
  Fixture f;
  f.state->reads = {State::Fail{IoError::from_errno(ECONNRESET)}};
  Result<FramedMessage> reset = f.recv();
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().display(), "error communicating with database: Connection reset by peer (os error 104)");

  // The size is given explicitly because the text contains zero bytes. The length field says 2,
  // less than the four bytes it takes up itself.
  f.state->reads = {State::Data{std::string("E\0\0\0\x02rest", 9)}};
  Result<FramedMessage> bad = f.recv();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "encountered unexpected or invalid data: message length below 4");
  EXPECT_EQ(f.socket.read_buffer_mut().filled().size(), 9u) << "a failing step leaves the bytes alone";
}

TEST(BufferedSocketRead, ANeedAlreadyMetAsksTheStepAgainWithoutReading) {
  Fixture f;
  f.state->reads = {State::Data{"abc"}};
  int calls = 0;
  auto step = [&](BytesMut& filled) -> Result<ReadStep<int>> {
    ++calls;
    // Nothing is buffered at first, so this need causes the single read that brings all three
    // bytes. The next need, for two, is already covered, and try_read() must go back to the step
    // without waiting for data that may not come.
    if (calls == 1) return ReadStep<int>::need(3);
    if (calls == 2) return ReadStep<int>::need(2);  // already held
    return ReadStep<int>::done(static_cast<int>(filled.size()));
  };
  Result<int> r = rt::block_on(f.socket.try_read(step));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 3);
  EXPECT_EQ(f.state->try_reads, 1);
}

TEST(BufferedSocketRead, TryFrameTakesOnlyWhatIsBuffered) {
  Fixture f;
  f.state->reads = {State::Data{wire('Z', "I") + wire('C', "SELECT")}};
  Result<ReadStep<FramedMessage>> none = f.socket.try_frame(frame_message);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->get(), nullptr) << "nothing buffered yet";
  // With nothing buffered the framer asks for the header alone: the type byte and four length
  // bytes.
  EXPECT_EQ(none->needed(), 5u);
  EXPECT_EQ(f.state->try_reads, 0) << "try_frame never reads";

  // This read brings in both messages and returns the first, which leaves the second for
  // try_frame().
  ASSERT_TRUE(f.recv());
  Result<ReadStep<FramedMessage>> second = f.socket.try_frame(frame_message);
  ASSERT_TRUE(second && second->get());
  EXPECT_EQ(second->get()->body.view(), "SELECT");

  // Puts a header with the invalid length 1 straight into the buffer; the size of 5 is explicit
  // because of the zero bytes.
  f.socket.read_buffer_mut().filled().extend_from_slice(ByteSpan(reinterpret_cast<const std::uint8_t*>("E\0\0\0\1"), 5));
  Result<ReadStep<FramedMessage>> bad = f.socket.try_frame(frame_message);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), Error::Kind::Protocol);
}

// A driver takes every whole message already received through a cursor, then reads on where
// the cursor stopped.
TEST(BufferedSocketRead, CursorTakesTheBufferedMessagesAndReadingResumesAfterThem) {
  Fixture f;
  const std::string third = wire('C', "SELECT 1");
  // The first read ends seven bytes into the third message, which is 13 bytes long, and the other
  // six come in the second read.
  f.state->reads = {State::Data{wire('Z', "I") + wire('D', "row") + wire('D', "") + third.substr(0, 7)},
                    State::Data{third.substr(7)}};
  ASSERT_TRUE(f.recv());
  std::vector<std::string> taken;
  {
    // The cursor lives in its own block and is gone before reading resumes.
    BytesCursor buffered = f.socket.buffered();
    for (;;) {
      Result<ReadStep<FramedMessage>> step = frame_message(buffered);
      ASSERT_TRUE(step);
      FramedMessage* m = step->get();
      if (!m) {
        // The need is 13, the size of the whole message, not the six bytes still missing.
        EXPECT_EQ(step->needed(), third.size()) << "a need counts from the cursor's front";
        break;
      }
      taken.push_back(std::string(1, static_cast<char>(m->type)) + std::string(m->body.view()));
    }
  }
  // The empty body leaves just its type letter.
  EXPECT_EQ(taken, (std::vector<std::string>{"Drow", "D"}));
  EXPECT_EQ(f.state->try_reads, 1);
  Result<FramedMessage> last = f.recv();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->type, 'C');
  EXPECT_EQ(last->body.view(), "SELECT 1");
  EXPECT_TRUE(f.socket.read_buffer_mut().filled().empty());
}

// The awaitable read and write of any socket.
TEST(SocketReadWrite, EdgeCases) {
  auto state = std::make_shared<State>();
  ScriptedSocket s(state);
  // C++ has no arrays of length zero, so the empty span is taken over an array of one.
  std::uint8_t none[1];
  SliceBuf empty(std::span<std::uint8_t>(none, 0));
  EXPECT_EQ(*rt::block_on(s.read(empty)), 0u);
  EXPECT_EQ(*rt::block_on(s.write(ByteSpan())), 0u);
  EXPECT_EQ(state->try_reads + state->try_writes, 0) << "nothing touches the socket";

  // The read blocks and then the wait for readiness fails; that error must come back to the caller
  // rather than lead to another try.
  state->reads = {State::WouldBlock{}};
  state->ready_errors = {IoError::from_errno(EBADF)};
  BytesMut buf;
  IoResult<std::size_t> failed_wait = rt::block_on(s.read(buf));
  ASSERT_FALSE(failed_wait);
  EXPECT_EQ(failed_wait.error().raw_os_error(), EBADF);

  state->writes = {State::WouldBlock{}};
  state->ready_errors = {IoError::from_errno(EPIPE)};
  std::uint8_t one = 1;
  IoResult<std::size_t> failed_write_wait = rt::block_on(s.write(ByteSpan(&one, 1)));
  ASSERT_FALSE(failed_write_wait);
  EXPECT_EQ(failed_write_wait.error().raw_os_error(), EPIPE);

  state->reads = {State::Data{"hello world"}};
  state->writes = {State::Accept{2}};
  std::uint8_t small[4];
  SliceBuf slice(small);
  // Eleven bytes are on offer but the slice holds four, so one read fills it and returns.
  EXPECT_EQ(*rt::block_on(s.read(slice)), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 4), "hell");
  std::string text = "abcdef";
  EXPECT_EQ(*rt::block_on(s.write(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))), 2u)
      << "a write completes after one short write";
}

}  // namespace
}  // namespace vorn::net
