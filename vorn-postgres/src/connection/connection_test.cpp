// ReadyForQuery accounting and the session state behind the handle, over a scripted peer.

#include "vorn/postgres/connection.h"

#include <gtest/gtest.h>

#include "testing/connection_access.h"
#include "testing/fake_server.h"
#include "testing/messages.h"
#include "testing/log_capture.h"
#include "vorn/postgres/message/sync.h"

namespace vorn::postgres {
namespace {

using namespace testing;

// Joins several encoded messages so that one write step can send them back to back.
std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class ReadyForQueryTest : public ::testing::Test {
 protected:
  // Builds a session without a handshake. The owed count is set directly on the inner state,
  // standing in for queries the test never sent. The peer must be attached before the socket is
  // moved into the stream, and the status starts as Idle.
  PgConnection open(std::vector<Step> script, std::size_t owed) {
    asio::local::stream_protocol::socket client(rt::io_context());
    received_ = play_peer(client, std::move(script));
    PgStream stream(net::BufferedSocket(net::BoxedSocket::of(net::UnixStream(std::move(client)))));
    auto inner = std::make_unique<PgConnectionInner>(std::move(stream), 100, TransactionStatus::Idle, LogSettings{});
    inner->pending_ready_count = owed;
    return PgConnection(std::move(inner));
  }
  Result<void> wait(PgConnection& conn) {
    return run_on<Result<void>>([&] { return conn.wait_until_ready(); });
  }
  Result<void> recv_ready(PgConnection& conn) {
    return run_on<Result<void>>([&] { return conn.recv_ready_for_query(); });
  }
  Result<ReceivedMessage> next(PgConnection& conn) {
    return run_on<Result<ReceivedMessage>>([&] { return testing::inner(conn).stream.recv(); });
  }

  std::shared_ptr<Step::Received> received_;
};

TEST_F(ReadyForQueryTest, NothingOwedNothingBufferedDoesNoIo) {
  // The peer would answer with garbage if anything were read.
  PgConnection conn = open({Step::write(raw("garbage"))}, 0);
  EXPECT_TRUE(wait(conn));
  EXPECT_FALSE(conn.is_broken());
}

TEST_F(ReadyForQueryTest, NothingOwedButBufferedOnlyFlushes) {
  // A Sync is five bytes on the wire, the type byte and a four-byte length. The peer takes them
  // and sends nothing back.
  PgConnection conn = open({Step::read_exact(5)}, 0);
  // Writing to the stream directly leaves the owed count at 0, so the wait has bytes to flush but
  // no reply to read.
  ASSERT_TRUE(testing::inner(conn).stream.write_message(Sync{}));
  EXPECT_TRUE(wait(conn));
  EXPECT_TRUE(testing::inner(conn).stream.socket().write_buffer_mut().is_empty());
  // Unlike the raw write above, this also records the reply that the Sync will bring, raising the
  // count from 0 to 1.
  conn.queue_sync();
  EXPECT_EQ(conn.pending_ready_count(), 1u);
}

TEST_F(ReadyForQueryTest, DrainsUpToTheLastOwedReadyForQuery) {
  log::IsolatedFacades isolated;
  auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace, "vorn::postgres::notice");
  trace::DefaultGuard guard(collector);
  // With two owed, the first ReadyForQuery takes the count to 1 and the second to 0, so the
  // DataRow behind them must stay unread. The explicit length of 9 keeps the terminating NUL that
  // a plain literal would lose.
  PgConnection conn = open({Step::write(concat({backend('C', std::string("SELECT 1\0", 9)), ready('I'),
                                                response('N', "NOTICE", "00000", "n"), ready('T'),
                                                backend('D', std::string("\0\0", 2))}))},
                           2);
  ASSERT_TRUE(wait(conn));
  EXPECT_EQ(conn.pending_ready_count(), 0u);
  // The later status wins: 'I' came first, then 'T'.
  EXPECT_EQ(conn.txn_status(), TransactionStatus::InTransaction);
  EXPECT_EQ(collector->events().size(), 1u);
  auto rest = next(conn);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->format, BackendMessageFormat::DataRow);
}

TEST_F(ReadyForQueryTest, ErrorWhileDrainingKeepsTheCountAndTheNextWaitFinishes) {
  // The first wait returns at the ErrorResponse, before the ReadyForQuery behind it is read. That
  // reply is still owed, so the count stays 1 until the second wait reads it and takes over its
  // 'E' status.
  PgConnection conn = open({Step::write(concat({response('E', "ERROR", "42601", "syntax"), ready('E')}))}, 1);
  auto first = wait(conn);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind(), Error::Kind::Database);
  EXPECT_EQ(conn.pending_ready_count(), 1u);
  EXPECT_TRUE(wait(conn));
  EXPECT_EQ(conn.pending_ready_count(), 0u);
  EXPECT_EQ(conn.txn_status(), TransactionStatus::Failed);
  EXPECT_FALSE(conn.is_broken());
}

TEST_F(ReadyForQueryTest, UnexpectedReadyForQueryIsADesyncThatBreaksTheSession) {
  PgConnection conn = open({Step::write(ready('I'))}, 0);
  auto got = recv_ready(conn);
  ASSERT_FALSE(got);
  EXPECT_EQ(protocol_text(got.error()),
            "received more ReadyForQuery messages than expected (vorn_postgres::connection:116)");
  // The count is unsigned, so lowering it from 0 would wrap to a huge number of owed replies.
  EXPECT_EQ(conn.pending_ready_count(), 0u);
  EXPECT_TRUE(conn.is_broken());

  // A fresh session is needed because the first is already broken. This one hands over a message
  // that was received separately, and the same check must catch it.
  PgConnection again = open({Step::write(ready('I'))}, 0);
  auto handled = run_on<Result<void>>([&]() -> Task<Result<void>> {
    VORN_CO_TRY(ReceivedMessage m, co_await testing::inner(again).stream.recv());
    co_return again.handle_ready_for_query(std::move(m));
  });
  ASSERT_FALSE(handled);
  EXPECT_TRUE(again.is_broken());
}

TEST_F(ReadyForQueryTest, RecvReadyForQueryOfTheWrongKindKeepsTheCount) {
  PgConnection conn = open({Step::write(backend('C', std::string("SELECT 1\0", 9)))}, 1);
  auto got = recv_ready(conn);
  ASSERT_FALSE(got);
  EXPECT_EQ(protocol_text(got.error()),
            "Postgres protocol error: expected ReadyForQuery, got CommandComplete (vorn_postgres::message:129)");
  // The CommandComplete did not settle the debt: a ReadyForQuery is still to come, and the session
  // stays usable.
  EXPECT_EQ(conn.pending_ready_count(), 1u);
  EXPECT_FALSE(conn.is_broken());
}

TEST_F(ReadyForQueryTest, BadStatusByteCountsFirstAndKeepsTheStatus) {
  PgConnection conn = open({Step::write(ready('X'))}, 1);
  auto got = wait(conn);
  ASSERT_FALSE(got);
  EXPECT_EQ(protocol_text(got.error()),
            "Postgres protocol error (reading ReadyForQuery): unknown transaction status: 'X' "
            "(vorn_postgres::message::ready_for_query:34) (vorn_postgres::message:138)");
  // The message did arrive, so the count drops from 1 to 0 before its status byte is decoded. The
  // failed decode then leaves the Idle set by open.
  EXPECT_EQ(conn.pending_ready_count(), 0u);
  EXPECT_EQ(conn.txn_status(), TransactionStatus::Idle);
}

TEST_F(ReadyForQueryTest, EndOfStreamWhileDrainingBreaksTheSession) {
  PgConnection conn = open({Step::close()}, 1);
  auto got = wait(conn);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), Error::Kind::Io);
  EXPECT_TRUE(conn.is_broken());
}

// The reply stream of run reads through the session state, which stays where it is when the
// handle moves.
TEST_F(ReadyForQueryTest, RunStreamReadsOnAfterItsHandleMoved) {
  // The peer waits for the query before it replies. Nothing is owed at the start, so run itself
  // must count the ReadyForQuery that ends the reply.
  PgConnection conn =
      open({Step::read_message(), Step::write(concat({backend('C', std::string("SELECT 1\0", 9)), ready('I')}))}, 0);
  std::optional<PgConnection> moved;
  auto steps = run_on<Result<std::size_t>>([&]() -> Task<Result<std::size_t>> {
    VORN_CO_TRY(TryAsyncStream<PgStep> stream, co_await conn.run("SELECT 1", std::nullopt, false, nullptr));
    // The handle moves while the stream is still live, so the stream must not depend on the
    // handle's address. The target is declared outside the coroutine so that it outlives it for
    // the checks below.
    moved.emplace(std::move(conn));
    std::size_t count = 0;
    for (;;) {
      std::optional<Result<PgStep>> item = co_await stream.next();
      if (!item) co_return count;
      if (!*item) co_return unexpected(std::move(*item).error());
      ++count;
    }
  });
  ASSERT_TRUE(steps) << steps.error().display();
  // Only the CommandComplete becomes a step; the ReadyForQuery ends the stream without yielding
  // one.
  EXPECT_EQ(*steps, 1u);
  EXPECT_EQ(moved->pending_ready_count(), 0u);
  EXPECT_EQ(moved->txn_status(), TransactionStatus::Idle);
}

}  // namespace
}  // namespace vorn::postgres
