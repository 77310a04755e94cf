/*
 * Exercises the socket functions against real loopback and Unix sockets, with both ends run by one
 * test. A listener is opened first, echo_once is spawned on the same executor to serve one client,
 * and the connect under test then hands its stream to a continuation. RoundTrip is the
 * continuation that reports what it saw as text, so one string comparison covers the no-delay
 * option, the echo and the EOF. The failure cases check the error's kind or text, and where a
 * counter is passed, that the continuation did not run.
 */
#include "vorn/core/net/socket.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "vorn/core/runtime.h"

namespace vorn::net {
namespace {


TEST(StripBrackets, RemovesEveryBracketFromBothEnds) {
  // Covers doubled, unbalanced and inner brackets, and a host of brackets alone, which ends up
  // empty.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[::1]", "::1"}, {"[[db]]", "db"}, {"db", "db"}, {"][x[]", "x"}, {"a[b]c", "a[b]c"}, {"[]", ""},
  };
  for (auto [host, want] : cases) EXPECT_EQ(strip_brackets(host), want) << host;
}

// Records the stream it is given: its no-delay option, then a round trip through an echo peer.
struct RoundTrip {
  using Output = std::string;
  // Points at the test's own counter, so the count arrives there whichever copy of this object is
  // run.
  int* calls;
  template <class S>
  Task<std::string> with_socket(S socket) && {
    ++*calls;
    std::string out;
    // The option exists only for TCP; over a Unix socket the text starts with the echo, as in
    // "ping then EOF".
    if constexpr (std::is_same_v<S, TcpStream>) {
      asio::ip::tcp::no_delay nd;
      socket.native().get_option(nd);
      out += nd.value() ? "no-delay " : "delay ";
    }
    std::string ping = "ping";
    IoResult<std::size_t> wrote = co_await socket.write(ByteSpan(reinterpret_cast<const std::uint8_t*>(ping.data()), 4));
    if (!wrote) co_return out + "write failed";
    BytesMut buf;
    // A stream may deliver the 4 bytes in pieces, so one read is not enough.
    while (buf.size() < 4) {
      IoResult<std::size_t> n = co_await socket.read(buf);
      if (!n || *n == 0) co_return out + "read failed";
    }
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size());
    // The echo peer closes after its 4 bytes, so this read must return 0 rather than wait or fail.
    IoResult<std::size_t> eof = co_await socket.read(buf);
    co_return out + (eof && *eof == 0 ? " then EOF" : " no EOF");
  }
};

// Accepts one connection, echoes the first 4 bytes and closes.
template <class Acceptor>
Task<void> echo_once(Acceptor& acceptor) {
  // The acceptor is borrowed from the coroutine that spawned this one and must stay alive until
  // the accept has finished.
  auto peer = co_await acceptor.async_accept(asio::use_awaitable);
  char buf[4];
  co_await asio::async_read(peer, asio::buffer(buf), asio::use_awaitable);
  // peer is destroyed when the coroutine ends, which closes the connection and gives the client
  // its EOF.
  co_await asio::async_write(peer, asio::buffer(buf), asio::use_awaitable);
}

Task<Result<std::string>> tcp_round_trip(std::string listen_on, std::string connect_to, int* calls) {
  auto executor = co_await asio::this_coro::executor;
  // Port 0 lets the system choose a free one, read back below through local_endpoint(). The
  // acceptor listens from here on, so a connect that comes before the accept is queued, not
  // refused.
  asio::ip::tcp::acceptor acceptor(executor, asio::ip::tcp::endpoint(asio::ip::make_address(listen_on), 0));
  asio::co_spawn(executor, echo_once(acceptor), asio::detached);
  RoundTrip round_trip{calls};
  co_return co_await connect_tcp(connect_to, acceptor.local_endpoint().port(), round_trip);
}

bool has_ipv6_loopback() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io);
  asio::error_code ec;
  a.open(asio::ip::tcp::v6(), ec);
  // Opening an IPv6 socket can work on a machine without a ::1 address; binding to it settles the
  // question.
  if (!ec) a.bind(asio::ip::tcp::endpoint(asio::ip::make_address("::1"), 0), ec);
  return !ec;
}

TEST(ConnectTcp, LoopbackRoundTrips) {
  bool ipv6 = has_ipv6_loopback();
  struct Case {
    std::string listen_on, host;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"::1", "[::1]"},
      {"::1", "::1"},
      {"127.0.0.1", "localhost"},  // whichever address localhost resolves to first, 127.0.0.1 answers
  };
  for (const Case& c : cases) {
    if (c.listen_on == "::1" && !ipv6) {
      std::printf("no IPv6 loopback on this machine: %s not tried\n", c.host.c_str());
      continue;
    }
    int calls = 0;
    Result<std::string> r = rt::block_on(tcp_round_trip(c.listen_on, c.host, &calls));
    ASSERT_TRUE(r) << c.host << ": " << r.error().display();
    EXPECT_EQ(*r, "no-delay ping then EOF") << c.host;
    EXPECT_EQ(calls, 1);
  }
}

// Gives a port that had a listener a moment ago and has none now, so a connect to it is refused.
std::uint16_t closed_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();  // closed again when `a` goes
}

TEST(ConnectTcp, RefusedPortNeverRunsTheContinuation) {
  int calls = 0;
  Result<std::string> r = rt::block_on(connect_tcp("127.0.0.1", closed_port(), RoundTrip{&calls}));
  ASSERT_FALSE(r);
  const Error::Io* io = r.error().as<Error::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->error.kind(), IoErrorKind::ConnectionRefused);
  // The number is the Linux errno, which shows that the system code came through unchanged.
  EXPECT_EQ(r.error().display(), "error communicating with database: Connection refused (os error 111)");
  EXPECT_EQ(calls, 0);
}

// A continuation that fails, like a TLS upgrade the server refuses.
struct FailingUpgrade {
  using Output = Result<BoxedSocket>;
  template <class S>
  Task<Result<BoxedSocket>> with_socket(S) && {
    co_return unexpected(Error::tls(BoxDynError("server does not support TLS")));
  }
};

TEST(Connect, FailedContinuationIsAFailedConnect) {
  auto attempt = []() -> Task<Result<BoxedSocket>> {
    auto executor = co_await asio::this_coro::executor;
    // Nobody accepts here: the system completes the handshake for a listening socket, so the
    // connect succeeds and the failure can come only from the continuation.
    asio::ip::tcp::acceptor acceptor(executor, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    FailingUpgrade upgrade;
    co_return co_await connect_tcp("127.0.0.1", acceptor.local_endpoint().port(), upgrade);
  };
  Result<BoxedSocket> r = rt::block_on(attempt());
  // A continuation that already yields a Result is not wrapped in a second one, so a single check
  // finds its error.
  static_assert(std::is_same_v<ConnectResult<Result<BoxedSocket>>, Result<BoxedSocket>>);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "error occurred while attempting to establish a TLS connection: server does not support TLS");
}

TEST(ConnectUds, RoundTripAndMissingPath) {
  // The process id keeps concurrent runs apart, and the unlink clears a leftover socket file,
  // since binding to an existing path fails.
  std::string path = ::testing::TempDir() + "vorn_uds_test." + std::to_string(::getpid());
  ::unlink(path.c_str());
  // The coroutine reaches path through the lambda object, so the lambda is a named local that
  // lives until block_on returns.
  auto attempt = [&]() -> Task<Result<std::string>> {
    auto executor = co_await asio::this_coro::executor;
    asio::local::stream_protocol::acceptor acceptor(executor, asio::local::stream_protocol::endpoint(path));
    asio::co_spawn(executor, echo_once(acceptor), asio::detached);
    int calls = 0;
    RoundTrip round_trip{&calls};
    co_return co_await connect_uds(path, round_trip);
  };
  Result<std::string> r = rt::block_on(attempt());
  ::unlink(path.c_str());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "ping then EOF");

  int calls = 0;
  // The socket file was unlinked above, so the same path now leads nowhere.
  Result<std::string> missing = rt::block_on(connect_uds(path, RoundTrip{&calls}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "error communicating with database: No such file or directory (os error 2)");
  EXPECT_EQ(calls, 0);

  // 200 characters do not fit in a Unix socket address; the failure must arrive as an Io error,
  // not as an exception.
  Result<std::string> too_long = rt::block_on(connect_uds(std::string(200, 'x'), RoundTrip{&calls}));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind(), Error::Kind::Io);
}

TEST(SocketIntoBox, BoxesTheStreamAndForwards) {
  auto attempt = []() -> Task<Result<std::string>> {
    auto executor = co_await asio::this_coro::executor;
    asio::local::stream_protocol::socket a(executor), b(executor);
    // Joins the two sockets directly, with no path or listener.
    asio::local::connect_pair(a, b);
    SocketIntoBox into_box;
    BoxedSocket boxed = co_await std::move(into_box).with_socket(UnixStream(std::move(a)));
    UnixStream peer(std::move(b));
    std::string text = "boxed";
    IoResult<std::size_t> n = co_await boxed.write(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!n) co_return unexpected(Error(std::move(n).error()));
    // Ends the read loop below: boxed stays open until the coroutine returns, so without the
    // shutdown the peer would wait forever for EOF.
    IoResult<void> shut = co_await boxed.shutdown();
    if (!shut) co_return unexpected(Error(std::move(shut).error()));
    BytesMut buf;
    for (;;) {
      IoResult<std::size_t> got = co_await peer.read(buf);
      if (!got) co_return unexpected(Error(std::move(got).error()));
      if (*got == 0) break;
    }
    co_return std::string(reinterpret_cast<const char*>(buf.data()), buf.size());
  };
  Result<std::string> r = rt::block_on(attempt());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "boxed") << "the peer sees the bytes, then the write shutdown as EOF";
}

}  // namespace
}  // namespace vorn::net
