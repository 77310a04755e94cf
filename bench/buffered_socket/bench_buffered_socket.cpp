// Frames 100,000 small backend-style messages (type 1 + length 4 + body) per pass through
// BufferedSocket over one loopback TCP connection, plain and over TLS, and, on the same
// connection in interleaved passes, through a raw read loop that frames the same bytes in place.
// BufferedSocket is driven three ways: one co_await of try_read per message; try_frame for
// messages already buffered with try_read only when the buffer runs dry; and a cursor over the
// buffered bytes (as the PostgreSQL session takes them) with try_read when it runs dry.
// A writer thread (for TLS an OpenSSL server thread) sends the stream once per pass as fast as
// it can. Each round runs every kind of pass once; rates are medians over the rounds and ratios
// medians of the per-round ratios, which ride out the machine's load better than a ratio of
// medians. A pass lasts a few milliseconds, so one preemption spoils it: many rounds make the
// medians steady. --pin R,W places the reader and the sender on fixed CPUs.

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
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
constexpr int kDefaultRounds = 41;    // each round: a raw pass and the three buffered passes
constexpr int kPasses = 4;            // kinds of pass in a round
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

// The carried bytes go into the read buffer before a buffered pass and back out after it.
BytesMut& load_carry(net::BufferedSocket& socket, const std::vector<std::uint8_t>& carry) {
  BytesMut& filled = socket.read_buffer_mut().filled();
  filled = BytesMut::copy_from(ByteSpan(carry.data(), carry.size()));
  return filled;
}

PassResult end_pass(BytesMut& filled, std::vector<std::uint8_t>& carry, Clock::time_point start, std::uint64_t sum) {
  carry.assign(filled.data(), filled.data() + filled.size());
  filled = BytesMut();
  return PassResult{std::chrono::duration<double>(Clock::now() - start).count(), sum};
}

// The checksum share of a message that try_read awaited; a failed read ends the program.
std::uint64_t weigh_read(const Result<testing::FramedMessage>& read) {
  if (!read) {
    std::fprintf(stderr, "buffered read failed: %s\n", read.error().display().c_str());
    std::exit(1);
  }
  return read->type + read->body.size() + 4;
}

Task<PassResult> buffered_pass(net::BufferedSocket& socket, std::vector<std::uint8_t>& carry, std::size_t count) {
  auto start = Clock::now();
  BytesMut& filled = load_carry(socket, carry);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Result<testing::FramedMessage> read = co_await socket.try_read(testing::frame_message);
    sum += weigh_read(read);
  }
  co_return end_pass(filled, carry, start, sum);
}

// The same, taking every buffered message synchronously and awaiting try_read only when the
// buffer runs dry; each message is used where the step built it. The step is named directly, not
// through a pointer kept in the coroutine frame, so that it can be inlined.
Task<PassResult> framed_pass(net::BufferedSocket& socket, std::vector<std::uint8_t>& carry, std::size_t count) {
  auto start = Clock::now();
  BytesMut& filled = load_carry(socket, carry);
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
    sum += weigh_read(read);
  }
  co_return end_pass(filled, carry, start, sum);
}

// Takes the messages already received through a cursor, up to `count` in all; answers how many
// were taken now. A plain function, as a driver's loop over buffered rows would be.
[[gnu::flatten]] std::size_t take_buffered(net::BufferedSocket& socket, std::size_t done, std::size_t count, std::uint64_t& sum) {
  BytesCursor buffered = socket.buffered();
  std::uint64_t s = 0;
  std::size_t i = done;
  for (; i < count; ++i) {
    Result<net::ReadStep<testing::FramedMessage>> ready = testing::frame_message(buffered);
    if (!ready) {
      std::fprintf(stderr, "framing failed: %s\n", ready.error().display().c_str());
      std::exit(1);
    }
    testing::FramedMessage* m = ready->get();
    if (!m) break;
    s += m->type + m->body.size() + 4;
  }
  sum += s;
  return i - done;
}

// Every buffered message through a cursor, try_read only when the buffer runs dry.
Task<PassResult> cursor_pass(net::BufferedSocket& socket, std::vector<std::uint8_t>& carry, std::size_t count) {
  auto start = Clock::now();
  BytesMut& filled = load_carry(socket, carry);
  std::uint64_t sum = 0;
  std::size_t done = 0;
  while (done < count) {
    done += take_buffered(socket, done, count, sum);
    if (done == count) break;
    Result<testing::FramedMessage> read = co_await socket.try_read(testing::frame_message);
    sum += weigh_read(read);
    ++done;
  }
  co_return end_pass(filled, carry, start, sum);
}

// The value at fraction q of the sorted values.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}
double median(std::vector<double> v) { return quantile(std::move(v), 0.5); }

struct Series {
  std::vector<double> raw, buffered, framed, cursor;
  // Per round: raw seconds over buffered seconds, i.e. the buffered rate as a share of the raw one.
  std::vector<double> buffered_ratio, framed_ratio, cursor_ratio;
};

// Each round runs the four passes back to back; odd rounds run the raw pass last, so neither
// side always follows the other.
template <class Recv>
Series alternate(net::BufferedSocket& socket, Recv recv, int rounds) {
  Series s;
  std::vector<std::uint8_t> carry;
  std::uint64_t expect = 0;
  for (int r = 0; r < rounds; ++r) {
    PassResult raw;
    if (r % 2 == 0) raw = rt::block_on(raw_pass(recv, carry, kMessages));
    PassResult buffered = rt::block_on(buffered_pass(socket, carry, kMessages));
    PassResult framed = rt::block_on(framed_pass(socket, carry, kMessages));
    PassResult cursor = rt::block_on(cursor_pass(socket, carry, kMessages));
    if (r % 2 == 1) raw = rt::block_on(raw_pass(recv, carry, kMessages));
    if (r == 0) expect = raw.checksum;
    if (raw.checksum != expect || buffered.checksum != expect || framed.checksum != expect ||
        cursor.checksum != expect) {
      std::fprintf(stderr, "checksum mismatch\n");
      std::exit(1);
    }
    s.raw.push_back(raw.seconds);
    s.buffered.push_back(buffered.seconds);
    s.framed.push_back(framed.seconds);
    s.cursor.push_back(cursor.seconds);
    s.buffered_ratio.push_back(raw.seconds / buffered.seconds);
    s.framed_ratio.push_back(raw.seconds / framed.seconds);
    s.cursor_ratio.push_back(raw.seconds / cursor.seconds);
  }
  return s;
}

// Rates are medians over the passes of each kind; ratios are medians of the per-round ratios.
void report(const char* what, const Series& s) {
  auto rate = [](const std::vector<double>& seconds) { return kMessages / median(seconds) / 1e6; };
  std::printf("%-5s raw loop %6.2f M msg/s | co_await try_read %6.2f, ratio %.2f | try_frame %6.2f, ratio %.2f | "
              "cursor %6.2f, ratio %.2f\n",
              what, rate(s.raw), rate(s.buffered), median(s.buffered_ratio), rate(s.framed), median(s.framed_ratio),
              rate(s.cursor), median(s.cursor_ratio));
  // The spread over the rounds: how far one pass can be trusted.
  auto rate_at = [](const std::vector<double>& seconds, double q) { return kMessages / quantile(seconds, 1 - q) / 1e6; };
  std::printf("      spread (quartiles): raw loop %.2f-%.2f M msg/s, cursor ratio %.2f-%.2f\n", rate_at(s.raw, 0.25),
              rate_at(s.raw, 0.75), quantile(s.cursor_ratio, 0.25), quantile(s.cursor_ratio, 0.75));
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

// Pins the calling thread (and threads it starts later) to one CPU.
void pin_to(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (::sched_setaffinity(0, sizeof set, &set) != 0) {
    std::perror("sched_setaffinity");
    std::exit(1);
  }
}

// With --pin R,W the reading thread runs on CPU R and the sending thread on CPU W, for every
// kind of pass alike.
struct Options {
  int rounds = kDefaultRounds;
  std::optional<std::pair<int, int>> cpus;
  // Call around starting the sending thread: it inherits W, the reader then moves to R.
  void before_sender() const {
    if (cpus) pin_to(cpus->second);
  }
  void after_sender() const {
    if (cpus) pin_to(cpus->first);
  }
};

Options parse_args(int argc, char** argv) {
  Options p;
  for (int i = 1; i < argc; ++i) {
    int r = 0, w = 0;
    if (std::strcmp(argv[i], "--pin") == 0 && i + 1 < argc && std::sscanf(argv[i + 1], "%d,%d", &r, &w) == 2) {
      p.cpus.emplace(r, w);
      ++i;
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc && std::sscanf(argv[i + 1], "%d", &r) == 1 &&
               r > 0) {
      p.rounds = r;
      ++i;
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--pin READER_CPU,WRITER_CPU]\n", argv[0]);
      std::exit(2);
    }
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_args(argc, argv);
  // Every pass takes kMessages messages, one copy of the stream, which is sent once per pass.
  const std::string one = make_stream(kMessages);
  const std::size_t copies = static_cast<std::size_t>(kPasses) * static_cast<std::size_t>(options.rounds);
  std::printf("%zu messages, %zu bytes per pass; medians of %d rounds of interleaved passes", kMessages,
              one.size(), options.rounds);
  if (options.cpus) std::printf("; reader on CPU %d, sender on CPU %d", options.cpus->first, options.cpus->second);
  std::printf("\n");

  {
    auto [client, server_fd] = loopback_pair();
    int fd = client.native_handle();
    options.before_sender();
    std::thread writer([&, server_fd = server_fd] {
      for (std::size_t i = 0; i < copies; ++i) {
        std::size_t off = 0;
        while (off < one.size()) {
          ssize_t n = ::send(server_fd, one.data() + off, one.size() - off, MSG_NOSIGNAL);
          if (n <= 0) break;
          off += static_cast<std::size_t>(n);
        }
      }
      ::close(server_fd);
    });
    options.after_sender();
    net::BufferedSocket socket(net::BoxedSocket::of(net::TcpStream(std::move(client))));
    report("plain", alternate(socket, RecvFd{fd}, options.rounds));
    writer.join();
  }

  {
    testing::Key key = testing::ec_key();
    testing::Cert cert = testing::make_cert({.common_name = "localhost", .alt_names = {"DNS:localhost"}}, key.get());
    auto [client, server_fd] = loopback_pair();
    options.before_sender();
    testing::TlsTestServer server(testing::TlsServerSpec{.cert = cert.get(), .key = key.get(), .payload = one, .payload_repeats = copies}, server_fd);
    options.after_sender();
    net::tls::TlsParams params{.skip_cert_check = true, .server_name = "localhost"};
    Result<net::BoxedSocket> tls = rt::block_on(
        net::tls::handshake(net::TcpStream(std::move(client)), params, net::SocketIntoBox{}));
    if (!tls) {
      std::fprintf(stderr, "handshake failed: %s\n", tls.error().display().c_str());
      return 1;
    }
    net::Socket* raw_tls = tls->get();
    net::BufferedSocket socket(std::move(*tls));
    report("TLS", alternate(socket, RecvSocket{raw_tls}, options.rounds));
    server.join();
  }
  return 0;
}
