// Frames 100,000 small backend-style messages (type 1 + length 4 + body) per pass through
// BufferedSocket over one loopback TCP connection, plain and over TLS, and, on the same
// connection in interleaved passes, through a raw read loop that frames the same bytes in place.
// BufferedSocket is driven two ways: one co_await of try_read per message, and try_frame for
// messages already buffered with try_read only when the buffer runs dry.
// A writer thread (for TLS an OpenSSL server thread) sends the whole stream as fast as it can.
// Each round runs every kind of pass once; rates are medians over the rounds and ratios medians
// of the per-round ratios, which ride out the machine's load better than a ratio of medians.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>

#include "testing/framing.h"
#include "testing/test_pki.h"
#include "testing/tls_server.h"
#include "vorn/core/net/buffered_socket.h"
#include "vorn/core/net/tls.h"
#include "vorn/core/runtime.h"

namespace {

using namespace vorn;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMessages = 100000;
constexpr int kRounds = 15;           // each round: a raw pass and the two buffered passes
constexpr std::size_t kChunk = 8192;  // the raw loop reads as much per call as BufferedSocket

std::string make_stream(std::size_t count) {
  std::string out;
  const char types[] = {'D', 'D', 'D', 'C', 'Z', 'T', 'n', '2'};
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245 + 12345;
    std::uint32_t body = (seed >> 16) % 48;  // 0..47 bytes, like short data rows
    std::uint32_t len = body + 4;
    out.push_back(types[i % sizeof types]);
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(len >> s & 0xff));
    out.append(body, static_cast<char>('a' + i % 26));
  }
  return out;
}

// Reads into `room` at once or after waiting: recv(2) and poll(2) on the descriptor.
struct RecvFd {
  int fd;
  Task<net::IoResult<std::size_t>> operator()(std::span<std::uint8_t> room) const {
    for (;;) {
      ssize_t n = ::recv(fd, room.data(), room.size(), 0);
      if (n >= 0) co_return static_cast<std::size_t>(n);
      if (errno != EAGAIN && errno != EINTR) co_return unexpected(IoError::from_errno(errno));
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, -1);
    }
  }
};

// The same through a Socket's try_read and readiness wait (for the TLS stream).
struct RecvSocket {
  net::Socket* socket;
  Task<net::IoResult<std::size_t>> operator()(std::span<std::uint8_t> room) const {
    for (;;) {
      SliceBuf buf(room);
      net::IoResult<std::size_t> n = socket->try_read(buf);
      if (n || n.error().kind() != IoErrorKind::WouldBlock) co_return n;
      net::IoResult<void> ready = co_await socket->poll_read_ready();
      if (!ready) co_return unexpected(std::move(ready).error());
    }
  }
};

struct PassResult {
  double seconds = 0;
  std::uint64_t checksum = 0;
};

// Frames `count` messages in place in a fixed buffer; `carry` holds the bytes before and after.
template <class Recv>
Task<PassResult> raw_pass(Recv recv, std::vector<std::uint8_t>& carry, std::size_t count) {
  auto start = Clock::now();
  std::vector<std::uint8_t> buf(std::max<std::size_t>(kChunk * 4, carry.size() + kChunk));
  std::memcpy(buf.data(), carry.data(), carry.size());
  std::size_t begin = 0, end = carry.size(), done = 0;
  std::uint64_t sum = 0;
  while (done < count) {
    while (end - begin >= 5 && done < count) {
      const std::uint8_t* m = buf.data() + begin;
      std::uint32_t len = std::uint32_t{m[1]} << 24 | std::uint32_t{m[2]} << 16 | std::uint32_t{m[3]} << 8 | m[4];
      if (end - begin < std::size_t{len} + 1) break;
      sum += m[0] + len;
      begin += std::size_t{len} + 1;
      ++done;
    }
    if (done == count) break;
    std::memmove(buf.data(), buf.data() + begin, end - begin);
    end -= begin;
    begin = 0;
    net::IoResult<std::size_t> n = co_await recv(std::span<std::uint8_t>(buf.data() + end, std::min(kChunk, buf.size() - end)));
    if (!n || *n == 0) {
      std::fprintf(stderr, "raw read failed\n");
      std::exit(1);
    }
    end += *n;
  }
  carry.assign(buf.begin() + static_cast<std::ptrdiff_t>(begin), buf.begin() + static_cast<std::ptrdiff_t>(end));
  co_return PassResult{std::chrono::duration<double>(Clock::now() - start).count(), sum};
}

Task<PassResult> buffered_pass(net::BufferedSocket& socket, std::vector<std::uint8_t>& carry, std::size_t count) {
  auto start = Clock::now();
  BytesMut& filled = socket.read_buffer_mut().filled();
  filled = BytesMut::copy_from(ByteSpan(carry.data(), carry.size()));
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Result<testing::FramedMessage> m = co_await socket.try_read(testing::frame_message);
    if (!m) {
      std::fprintf(stderr, "buffered read failed: %s\n", m.error().display().c_str());
      std::exit(1);
    }
    sum += m->type + m->body.size() + 4;
  }
  carry.assign(filled.data(), filled.data() + filled.size());
  filled = BytesMut();
  co_return PassResult{std::chrono::duration<double>(Clock::now() - start).count(), sum};
}

// The same, taking every buffered message synchronously and awaiting try_read only when the
// buffer runs dry; each message is used where the step built it. The step is named directly, not
// through a pointer kept in the coroutine frame, so that it can be inlined.
Task<PassResult> framed_pass(net::BufferedSocket& socket, std::vector<std::uint8_t>& carry, std::size_t count) {
  auto start = Clock::now();
  BytesMut& filled = socket.read_buffer_mut().filled();
  filled = BytesMut::copy_from(ByteSpan(carry.data(), carry.size()));
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Result<net::ReadStep<testing::FramedMessage>> ready = socket.try_frame(testing::frame_message);
    if (ready) {
      if (testing::FramedMessage* m = ready->get()) {
        sum += m->type + m->body.size() + 4;
        continue;
      }
    }
    Result<testing::FramedMessage> read = co_await socket.try_read(testing::frame_message);
    if (!read) {
      std::fprintf(stderr, "buffered read failed: %s\n", read.error().display().c_str());
      std::exit(1);
    }
    sum += read->type + read->body.size() + 4;
  }
  carry.assign(filled.data(), filled.data() + filled.size());
  filled = BytesMut();
  co_return PassResult{std::chrono::duration<double>(Clock::now() - start).count(), sum};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Series {
  std::vector<double> raw, buffered, framed;
  // Per round: raw seconds over buffered seconds, i.e. the buffered rate as a share of the raw one.
  std::vector<double> buffered_ratio, framed_ratio;
};

// Each round runs the three passes back to back; odd rounds run the raw pass last, so neither
// side always follows the other.
template <class Recv>
Series alternate(net::BufferedSocket& socket, Recv recv) {
  Series s;
  std::vector<std::uint8_t> carry;
  std::uint64_t expect = 0;
  for (int r = 0; r < kRounds; ++r) {
    PassResult raw;
    if (r % 2 == 0) raw = rt::block_on(raw_pass(recv, carry, kMessages));
    PassResult buffered = rt::block_on(buffered_pass(socket, carry, kMessages));
    PassResult framed = rt::block_on(framed_pass(socket, carry, kMessages));
    if (r % 2 == 1) raw = rt::block_on(raw_pass(recv, carry, kMessages));
    if (r == 0) expect = raw.checksum;
    if (raw.checksum != expect || buffered.checksum != expect || framed.checksum != expect) {
      std::fprintf(stderr, "checksum mismatch\n");
      std::exit(1);
    }
    s.raw.push_back(raw.seconds);
    s.buffered.push_back(buffered.seconds);
    s.framed.push_back(framed.seconds);
    s.buffered_ratio.push_back(raw.seconds / buffered.seconds);
    s.framed_ratio.push_back(raw.seconds / framed.seconds);
  }
  return s;
}

// Rates are medians over the passes of each kind; ratios are medians of the per-round ratios.
void report(const char* what, const Series& s) {
  auto rate = [](const std::vector<double>& seconds) { return kMessages / median(seconds) / 1e6; };
  std::printf("%-5s raw loop %6.2f M msg/s | co_await try_read %6.2f M msg/s, ratio %.2f | try_frame + try_read %6.2f M msg/s, ratio %.2f\n",
              what, rate(s.raw), rate(s.buffered), median(s.buffered_ratio), rate(s.framed), median(s.framed_ratio));
}

// A connected loopback pair: the client on the runtime's io_context, the server end's descriptor.
std::pair<asio::ip::tcp::socket, int> loopback_pair() {
  asio::ip::tcp::acceptor acceptor(rt::io_context(), asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  asio::ip::tcp::socket client(rt::io_context());
  client.connect(acceptor.local_endpoint());
  client.set_option(asio::ip::tcp::no_delay(true));
  asio::ip::tcp::socket server = acceptor.accept();
  return {std::move(client), server.release()};
}

}  // namespace

int main() {
  std::string one = make_stream(kMessages);
  std::string all;
  for (int i = 0; i < 3 * kRounds; ++i) all += one;
  std::printf("%zu messages, %zu bytes per pass; medians of %d rounds of interleaved passes\n", kMessages,
              one.size(), kRounds);

  {
    auto [client, server_fd] = loopback_pair();
    int fd = client.native_handle();
    std::thread writer([&, server_fd = server_fd] {
      std::size_t off = 0;
      while (off < all.size()) {
        ssize_t n = ::send(server_fd, all.data() + off, all.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
      }
      ::close(server_fd);
    });
    net::BufferedSocket socket(net::BoxedSocket::of(net::TcpStream(std::move(client))));
    report("plain", alternate(socket, RecvFd{fd}));
    writer.join();
  }

  {
    testing::Key key = testing::ec_key();
    testing::Cert cert = testing::make_cert({.common_name = "localhost", .alt_names = {"DNS:localhost"}}, key.get());
    auto [client, server_fd] = loopback_pair();
    testing::TlsTestServer server(testing::TlsServerSpec{.cert = cert.get(), .key = key.get(), .payload = all}, server_fd);
    net::tls::TlsParams params{.skip_cert_check = true, .server_name = "localhost"};
    Result<net::BoxedSocket> tls = rt::block_on(
        net::tls::handshake(net::TcpStream(std::move(client)), params, net::SocketIntoBox{}));
    if (!tls) {
      std::fprintf(stderr, "handshake failed: %s\n", tls.error().display().c_str());
      return 1;
    }
    net::Socket* raw_tls = tls->get();
    net::BufferedSocket socket(std::move(*tls));
    report("TLS", alternate(socket, RecvSocket{raw_tls}));
    server.join();
  }
  return 0;
}
