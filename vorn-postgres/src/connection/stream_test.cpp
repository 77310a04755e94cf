/*
 * Drives PgStream over a local socket pair whose other end is a scripted peer, and checks which
 * messages, errors and broken marks come out. Tests hand wire bytes to the peer through open or
 * open_endless and usually pull messages with receive, which renders results as text so that a
 * whole run compares with a list. recv_unchecked shows the bare framing, while recv and try_recv
 * also absorb notices and parameter reports. Bad framing or a lost connection must mark the stream
 * broken; a well-framed message of an unwelcome kind must not. Error texts are compared word for
 * word, so rewording an error means changing the expectations here.
 */
#include "connection/stream.h"

#include <gtest/gtest.h>

#include <random>

#include "testing/fake_server.h"
#include "testing/messages.h"
#include "testing/log_capture.h"
#include "vorn/postgres/error.h"
#include "vorn/postgres/message/ready_for_query.h"

namespace vorn::postgres {
namespace {

using namespace testing;

// A stream over one end of a socket pair; the other end plays the script.
class StreamTest : public ::testing::Test {
 protected:
  PgStream open(std::vector<Step> script) {
    asio::local::stream_protocol::socket client(rt::io_context());
    // The peer is set up while `client` is still a plain socket, because the next line moves it
    // into the stream. Each call replaces the record kept from an earlier open.
    received_ = play_peer(client, std::move(script));
    return PgStream(net::BufferedSocket(net::BoxedSocket::of(net::UnixStream(std::move(client)))));
  }
  // Receives `n` messages (unchecked); the formats, or the first error's text.
  std::vector<std::string> receive(PgStream& stream, int n, bool checked = false) {
    // The coroutine lambda captures by reference, which holds because run_on returns its finished
    // result before this frame goes away.
    return run_on<std::vector<std::string>>([&]() -> Task<std::vector<std::string>> {
      std::vector<std::string> out;
      for (int i = 0; i < n; ++i) {
        // (g++ 12 mis-destroys temporaries of a co_await inside ?:)
        Result<ReceivedMessage> m = unexpected(Error::protocol("not received"));
        // With `checked`, one turn of the loop may consume many wire messages, since recv swallows
        // notices and parameter reports; without it, one turn takes exactly one message.
        if (checked) m = co_await stream.recv();
        else m = co_await stream.recv_unchecked();
        if (!m) {
          out.push_back("error: " + m.error().display());
          // A failure does not end the loop. The next turn asks the same stream again, which is
          // how a case with two receives shows that a broken stream repeats its error.
          continue;
        }
        out.push_back(fmt::format("{}({})", m->format, m->contents.size()));
      }
      co_return out;
    });
  }

  // A peer that writes `head`, then next(0), next(1), ... until the client hangs up (or, should
  // the client take everything, until kEndlessCap bytes are out, so that a fault ends the test).
  PgStream open_endless(std::vector<std::uint8_t> head, std::function<std::vector<std::uint8_t>(std::size_t)> next) {
    asio::local::stream_protocol::socket client(rt::io_context());
    auto peer = std::make_shared<asio::local::stream_protocol::socket>(rt::io_context());
    asio::local::connect_pair(client, *peer);
    // The writer runs detached and outlives this call, so it shares ownership of the peer and
    // takes `head` and `next` by value. Anything `next` captures by reference must live until the
    // writer has ended.
    asio::co_spawn(rt::io_context(), write_endlessly(peer, std::move(head), std::move(next)), asio::detached);
    return PgStream(net::BufferedSocket(net::BoxedSocket::of(net::UnixStream(std::move(client)))));
  }
  static constexpr std::size_t kEndlessCap = std::size_t{32} << 20;
  static Task<void> write_endlessly(std::shared_ptr<asio::local::stream_protocol::socket> peer,
                                    std::vector<std::uint8_t> head,
                                    std::function<std::vector<std::uint8_t>(std::size_t)> next) {
    try {
      co_await asio::async_write(*peer, asio::buffer(head), asio::use_awaitable);
      // Only bytes from `next` count towards the cap, not `head`. `next` must not return an empty
      // vector for good, or `sent` would stop growing. With chunks of 64 KiB the cap is reached
      // after 512 turns.
      for (std::size_t i = 0, sent = 0; sent < kEndlessCap; ++i) {
        // The chunk is a named local in the coroutine frame because async_write keeps only a view
        // of it until the write completes.
        const std::vector<std::uint8_t> bytes = next(i);
        co_await asio::async_write(*peer, asio::buffer(bytes), asio::use_awaitable);
        sent += bytes.size();
      }
      peer->close();
    } catch (const std::exception&) {
      // The client hung up.
    }
  }

  std::shared_ptr<Step::Received> received_;
};

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(StreamTest, FramingAndTheBrokenMark) {
  // The explicit 9 keeps the terminating NUL in the body. The whole message is 14 bytes: the type
  // byte, four length bytes holding 13, and the 9 bytes of body.
  const auto complete = backend('C', std::string("SELECT 1\0", 9));
  struct Case {
    std::string name;
    std::vector<Step> script;
    int receives;
    std::vector<std::string> want;
    bool broken;
  };
  // Three bytes are the type and half of the length field, so the reader must wait before it can
  // know the length at all.
  const std::vector<std::uint8_t> head(complete.begin(), complete.begin() + 3);
  const std::vector<std::uint8_t> tail(complete.begin() + 3, complete.end());
  // Seven bytes are the full header and two bytes of body. The same piece followed by a close
  // gives the "expected to read 14 bytes, got 7" case below.
  const std::vector<std::uint8_t> body1(complete.begin(), complete.begin() + 7);
  const std::vector<std::uint8_t> body2(complete.begin() + 7, complete.end());
  std::vector<Case> cases = {
      {"header split 3 + rest", {Step::write(head), Step::write(tail)}, 1, {"CommandComplete(9)"}, false},
      {"body in pieces", {Step::write(body1), Step::write(body2)}, 1, {"CommandComplete(9)"}, false},
      {"two in one read", {Step::write(concat({complete, ready('I')}))}, 2,
       {"CommandComplete(9)", "ReadyForQuery(1)"}, false},
      {"length 4: empty body", {Step::write(raw(std::string("n\0\0\0\4", 5)))}, 1, {"NoData(0)"}, false},
      {"unknown type byte", {Step::write(raw(std::string("X\0\0\0\4", 5)))}, 2,
       {"error: encountered unexpected or invalid data: unknown message type: 'X' (vorn_postgres::message:172)",
        "error: encountered unexpected or invalid data: unknown message type: 'X' (vorn_postgres::message:172)"},
       true},
      {"end of stream mid-message", {Step::write(body1), Step::close()}, 1,
       {"error: error communicating with database: expected to read 14 bytes, got 7 bytes at EOF"}, true},
  };
  // The length field counts its own four bytes, so 4 means an empty body and 0 to 3 are
  // impossible. Subtracting 4 from them unchecked would wrap to a huge body size.
  for (std::uint32_t len = 0; len < 4; ++len) {
    const std::string text = fmt::format(
        "error: encountered unexpected or invalid data: message length below 4: {} "
        "(vorn_postgres::connection::stream:104)",
        len);
    cases.push_back({fmt::format("length {}", len), {Step::write(raw(std::string("C", 1) + u32(len)))}, 2, {text, text},
                     true});
  }
  // The reference is not const because the script is moved out of the case; a case can be played
  // only once.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    PgStream stream = open(std::move(c.script));
    EXPECT_EQ(receive(stream, c.receives), c.want);
    EXPECT_EQ(stream.is_broken(), c.broken);
  }
}

// A length field over the limit fails once the five header bytes are in, however many bytes
// follow: the body is never buffered. A message of exactly the limit is taken.
TEST_F(StreamTest, LengthOverTheLimitFailsAtTheHeaderWithoutBuffering) {
  const std::vector<std::uint8_t> zeros(64 << 10, 0);
  struct Case {
    std::string name;
    std::optional<std::uint32_t> limit;
    std::uint32_t length;
  };
  // The first two cases run against the default limit, the others against the startup limit.
  // UINT32_MAX is there for overflow: adding the type byte to it in 32 bits gives 0, which would
  // pass a limit check made on the sum.
  const Case cases[] = {
      {"0x7fffffff", std::nullopt, 0x7fffffff},
      {"just over 1 GiB", std::nullopt, kMaxMessageLength + 1},
      {"just over the startup limit", kMaxStartupMessageLength, kMaxStartupMessageLength + 1},
      {"UINT32_MAX", kMaxStartupMessageLength, UINT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PgStream stream = open_endless(raw("D" + u32(c.length)), [&](std::size_t) { return zeros; });
    if (c.limit) stream.set_max_message_length(*c.limit);
    EXPECT_EQ(receive(stream, 1, true),
              std::vector<std::string>{fmt::format(
                  "error: encountered unexpected or invalid data: message length {} exceeds the limit of {}", c.length,
                  c.limit.value_or(kMaxMessageLength))});
    EXPECT_TRUE(stream.is_broken());
    // The peer is ready to send up to 32 MiB of zeros, so a buffer of at most 1 MiB shows that the
    // body was not collected before the error.
    EXPECT_LE(stream.socket().read_buffer_mut().filled().capacity(), std::size_t{1} << 20);
  }

  // The body is 65536 - 4 = 65532 bytes, which makes the length field exactly 65536, the limit
  // itself. The comparison must therefore reject only what is greater.
  PgStream at_limit = open({Step::write(backend('C', std::string(kMaxStartupMessageLength - 4, 'x')))});
  at_limit.set_max_message_length(kMaxStartupMessageLength);
  EXPECT_EQ(receive(at_limit, 1), std::vector<std::string>{fmt::format("CommandComplete({})", kMaxStartupMessageLength - 4)});
  EXPECT_FALSE(at_limit.is_broken());
}

// A server that keeps reporting parameters fails the stream once their number or their size is
// past the bound; reports that replace a value keep one entry and never count twice.
TEST_F(StreamTest, EndlessParameterStatusFailsPastTheBound) {
  struct Case {
    std::string name;
    std::function<std::vector<std::uint8_t>(std::size_t)> next;
    std::string error;
  };
  // Each case trips one bound well before the other. The first 256 short names and values come to
  // just 1170 bytes. With long values, 32 reports hold 64086 bytes and the 33rd brings 66089, past
  // 65536, with the number of names still far below 256.
  const std::vector<Case> cases = {
      {"new names", [](std::size_t i) { return parameter_status(fmt::format("p{}", i), "v"); },
       fmt::format("server parameters exceed the limit of {} names", kMaxServerParams)},
      {"new names with long values",
       [](std::size_t i) { return parameter_status(fmt::format("p{}", i), std::string(2000, 'v')); },
       fmt::format("server parameters exceed the limit of {} bytes", kMaxServerParamBytes)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PgStream stream = open_endless({}, c.next);
    // One checked receive is enough: parameter reports are never handed to the caller, so recv
    // keeps reading them until a bound fails.
    EXPECT_EQ(receive(stream, 1, true),
              std::vector<std::string>{"error: encountered unexpected or invalid data: " + c.error});
    EXPECT_TRUE(stream.is_broken());
    EXPECT_LE(stream.server_params().size(), kMaxServerParams);
  }

  // A thousand reports of one name whose values together pass the size bound.
  std::vector<std::uint8_t> reports;
  // The values alone add up to 100000 bytes, over the bound of 65536, but the one entry that
  // remains takes 116: a name of 16 and a value of 100. Adding without first taking off the
  // replaced value would fail here.
  for (int i = 0; i < 1000; ++i) {
    const std::vector<std::uint8_t> one = parameter_status("application_name", fmt::format("{:0>100}", i));
    reports.insert(reports.end(), one.begin(), one.end());
  }
  // recv needs a message it can return after the reports; without this one it would go on waiting
  // for the socket.
  const std::vector<std::uint8_t> complete = backend('1', "");
  reports.insert(reports.end(), complete.begin(), complete.end());
  PgStream replaced = open({Step::write(reports)});
  EXPECT_EQ(receive(replaced, 1, true), std::vector<std::string>{"ParseComplete(0)"});
  ASSERT_EQ(replaced.server_params().size(), 1u);
  EXPECT_EQ(replaced.server_params().at("application_name"), fmt::format("{:0>100}", 999));
  EXPECT_FALSE(replaced.is_broken());
}

TEST_F(StreamTest, NoticesAreLoggedAndParameterStatusRecordedMidStream) {
  log::IsolatedFacades isolated;
  auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace, "vorn::postgres::notice");
  // The guard must be in place before the messages are received, since notices are logged during
  // recv. The Trace level lets the DEBUG notice through as well.
  trace::DefaultGuard guard(collector);
  PgStream stream = open({Step::write(concat({backend('1', ""), response('N', "WARNING", "01000", "careful"),
                                              parameter_status("server_version", "16.4 (Debian)"),
                                              parameter_status("TimeZone", "UTC"), parameter_status("TimeZone", "CET"),
                                              response('N', "DEBUG", "00000", "quiet"), backend('2', "")}))});
  // Seven messages go out and two receives see only the first and the last; the five between them
  // are absorbed on the way to the second.
  EXPECT_EQ(receive(stream, 2, true), (std::vector<std::string>{"ParseComplete(0)", "BindComplete(0)"}));
  auto events = collector->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, log::Level::Warn);
  EXPECT_EQ(events[0].target, "vorn::postgres::notice");
  ASSERT_EQ(events[0].fields.size(), 1u);
  EXPECT_EQ(events[0].fields[0].first, "message");
  EXPECT_EQ(std::get<trace::MessageValue>(events[0].fields[0].second).text, "careful");
  EXPECT_EQ(events[1].level, log::Level::Debug);
  EXPECT_EQ(stream.version_number(), 160004u);
  // The version report shows up as version_number and not in the map, so the two TimeZone reports
  // leave a single entry holding the later value.
  EXPECT_EQ(stream.server_params().size(), 1u);
  EXPECT_EQ(stream.server_params().at("TimeZone"), "CET");
}

TEST_F(StreamTest, ErrorResponseIsADatabaseErrorAndTheStreamGoesOn) {
  PgStream stream = open({Step::write(concat({response('E', "ERROR", "42P01", "no such table"), ready('I'),
                                              parameter_status("server_version", "garbage")}))});
  auto got = run_on<Result<ReceivedMessage>>([&] { return stream.recv(); });
  ASSERT_FALSE(got);
  ASSERT_EQ(got.error().kind(), Error::Kind::Database);
  EXPECT_EQ(got.error().display(), "error returned from database: no such table");
  // The ErrorResponse was a complete message, so the position in the byte stream is still known
  // and the ReadyForQuery behind it can be read.
  EXPECT_FALSE(stream.is_broken());
  EXPECT_EQ(receive(stream, 1, true), std::vector<std::string>{"ReadyForQuery(1)"});
}

// try_recv takes what one read brought in, absorbing notices and parameter reports as recv does,
// and answers none once the buffer runs dry; a framing error marks the stream broken.
TEST_F(StreamTest, TryRecvTakesBufferedMessagesUntilTheBufferRunsDry) {
  // The script is a single write, so that the first recv can bring in everything and try_recv,
  // which never reads the socket, finds the rest in the buffer.
  PgStream stream = open({Step::write(concat({backend('1', ""), response('N', "WARNING", "01000", "careful"),
                                              parameter_status("TimeZone", "UTC"), backend('2', ""),
                                              response('E', "ERROR", "42P01", "no such table"), ready('I')}))});
  auto next = [&] {
    Result<std::optional<ReceivedMessage>> m = stream.try_recv();
    if (!m) return "error: " + m.error().display();
    return *m ? fmt::format("{}({})", (*m)->format, (*m)->contents.size()) : std::string("none");
  };
  EXPECT_EQ(next(), "none") << "nothing was read yet";
  EXPECT_EQ(receive(stream, 1, true), std::vector<std::string>{"ParseComplete(0)"});
  EXPECT_EQ(next(), "BindComplete(0)");
  EXPECT_EQ(stream.server_params().at("TimeZone"), "UTC");
  // The error uses up its message: the following call moves on to ReadyForQuery instead of
  // reporting it again.
  EXPECT_EQ(next(), "error: error returned from database: no such table");
  EXPECT_FALSE(stream.is_broken());
  EXPECT_EQ(next(), "ReadyForQuery(1)");
  EXPECT_EQ(next(), "none");
  EXPECT_FALSE(stream.is_broken());

  // The bad header travels in the same write as a good message, so it is already buffered when
  // try_recv meets it.
  PgStream bad = open({Step::write(concat({backend('1', ""), raw(std::string("X\0\0\0\4", 5))}))});
  EXPECT_EQ(receive(bad, 1, true), std::vector<std::string>{"ParseComplete(0)"});
  Result<std::optional<ReceivedMessage>> m = bad.try_recv();
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().display(),
            "encountered unexpected or invalid data: unknown message type: 'X' (vorn_postgres::message:172)");
  EXPECT_TRUE(bad.is_broken());
}

TEST_F(StreamTest, RecvExpectOfTheWrongKind) {
  // The body is a valid notification: four bytes of number, then two NUL-terminated strings of 5
  // and 8 bytes. Only the kind differs from what the caller expects, which is why the stream stays
  // usable.
  PgStream stream = open({Step::write(backend('A', u32(1) + std::string("chan\0payload\0", 13)))});
  auto got = run_on<Result<ReadyForQuery>>([&] { return stream.recv_expect<ReadyForQuery>(); });
  ASSERT_FALSE(got);
  EXPECT_EQ(protocol_text(got.error()),
            "Postgres protocol error: expected ReadyForQuery, got NotificationResponse (vorn_postgres::message:129)");
  EXPECT_FALSE(stream.is_broken());
}

TEST_F(StreamTest, ArbitraryBytesEndInAnErrorNeverACrash) {
  // The fixed seed gives the same sequence on each run, so a failing round number can be
  // reproduced.
  std::mt19937 random(12);
  for (int round = 0; round < 100; ++round) {
    std::vector<std::uint8_t> bytes(random() % 64);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    // Mostly known type bytes, so that framing gets past the first check.
    if (!bytes.empty() && round % 2) bytes[0] = "ENSZCDKR"[random() % 8];
    // The close matters: without it, input that ends inside a message, or is empty, would leave
    // recv waiting forever.
    PgStream stream = open({Step::write(bytes), Step::close()});
    auto outcome = run_on<Result<int>>([&]() -> Task<Result<int>> {
      for (int received = 0;; ++received) {
        VORN_CO_TRY(ReceivedMessage m, co_await stream.recv());
        (void)m;
        // At most 63 bytes are sent and a message takes at least 5, so no more than 12 can arrive.
        // Passing 64 means messages are being invented; the value returned then fails the
        // expectation below instead of looping on.
        if (received > 64) co_return received;
      }
    });
    EXPECT_FALSE(outcome) << "round " << round;
  }
}

TEST(ParseServerVersion, Table) {
  // Both "9.6" and "16.4" have two parts, yet 9.6 gives 9 * 10000 + 6 * 100 and 16.4 gives 16 *
  // 10000 + 4, so the major number decides the formula. "500000" has no result because 500000 *
  // 10000 does not fit in 32 bits.
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"9.6.24", 90624},  {"9.6", 90600},   {"16.4", 160004},    {"16.4 (Debian 16.4-1.pgdg120+1)", 160004},
      {"17beta1", 170000}, {"10", 100000},  {"1..2", 10000},     {"1.2.3.4", std::nullopt},
      {"", std::nullopt},  {"abc", std::nullopt}, {"+9.6", std::nullopt}, {"500000", std::nullopt},
  };
  for (auto [text, want] : cases) EXPECT_EQ(parse_server_version(text), want) << text;
}

}  // namespace
}  // namespace vorn::postgres
