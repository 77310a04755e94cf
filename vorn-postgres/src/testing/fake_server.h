#pragma once
// Test helpers for sessions: running a task to completion on a fresh io_context, backend
// messages built from their parts, and a scripted peer (the other end of a socket pair, or a
// loopback TCP listener) that writes its lines with a pause after each, so that the client sees
// every write as a read of its own, and records what the client sends.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "vorn/core/runtime.h"
#include "vorn/core/task.h"

namespace vorn::postgres::testing {

// Runs the task `make()` returns on the runtime until it completes; scripted peers spawned on
// the runtime run alongside.
template <class T, class Make>
T run_on(Make&& make) {
  return rt::block_on(make());
}

// A backend message: type byte, int32 length (counting itself), body.
inline std::vector<std::uint8_t> backend(char type, std::string_view body) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(type)};
  const auto len = static_cast<std::uint32_t>(body.size() + 4);
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(len >> shift));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
inline std::string u32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::vector<std::uint8_t> ready(char status) { return backend('Z', std::string(1, status)); }
inline std::vector<std::uint8_t> auth(std::uint32_t code, std::string_view rest = "") {
  return backend('R', u32(code) + std::string(rest));
}
// A NoticeResponse ('N') or ErrorResponse ('E') with severity, code and message fields.
inline std::vector<std::uint8_t> response(char type, std::string_view severity, std::string_view code,
                                          std::string_view message) {
  std::string body;
  for (auto [k, v] : {std::pair{'S', severity}, std::pair{'V', severity}, std::pair{'C', code}, std::pair{'M', message}}) {
    body += k;
    body += v;
    body += '\0';
  }
  body += '\0';
  return backend(type, body);
}
inline std::vector<std::uint8_t> parameter_status(std::string_view name, std::string_view value) {
  return backend('S', std::string(name) + '\0' + std::string(value) + '\0');
}
inline std::vector<std::uint8_t> raw(std::string_view bytes) { return {bytes.begin(), bytes.end()}; }

// One step of a peer's script.
struct Step {
  using Received = std::vector<std::vector<std::uint8_t>>;
  enum Kind { Write, ReadExact, ReadStartup, ReadMessage, Close, Respond, Silent, Flood } kind;
  std::vector<std::uint8_t> bytes = {};
  std::size_t count = 0;
  // Respond: the bytes to write, computed from what the client sent so far.
  std::function<std::vector<std::uint8_t>(const Received&)> respond = {};

  static Step write(std::vector<std::uint8_t> b) { return {Write, std::move(b)}; }
  static Step read_exact(std::size_t n) { return {ReadExact, {}, n}; }
  static Step read_startup() { return {ReadStartup}; }
  static Step read_message() { return {ReadMessage}; }
  static Step close() { return {Close}; }
  // Answers nothing more: reads what the client sends until it hangs up (one entry of the record).
  static Step silent() { return {Silent}; }
  // Writes the bytes again and again, without a pause, until the client hangs up.
  static Step flood(std::vector<std::uint8_t> b) { return {Flood, std::move(b)}; }
  static Step respond_with(std::function<std::vector<std::uint8_t>(const Received&)> f) {
    return {Respond, {}, 0, std::move(f)};
  }
};

// Runs the script on a connected socket; what the client sent is kept, one entry per read step.
// The socket and the record are shared with the test, so the script may outlive the test's
// interest in it (it ends at the first failed read or write).
template <class Sock>
Task<void> play(std::shared_ptr<Sock> sock, std::vector<Step> script, std::shared_ptr<Step::Received> received) {
  using asio::use_awaitable;
  auto read_n = [&](std::size_t n) -> Task<std::vector<std::uint8_t>> {
    std::vector<std::uint8_t> buf(n);
    co_await asio::async_read(*sock, asio::buffer(buf), use_awaitable);
    co_return buf;
  };
  auto be32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
  };
  try {
    for (Step& step : script) {
      switch (step.kind) {
        case Step::Respond: step.bytes = step.respond(*received); [[fallthrough]];
        case Step::Write: {
          co_await asio::async_write(*sock, asio::buffer(step.bytes), use_awaitable);
          asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(3));
          co_await pause.async_wait(use_awaitable);
          break;
        }
        case Step::ReadExact: received->push_back(co_await read_n(step.count)); break;
        case Step::ReadStartup: {
          std::vector<std::uint8_t> head = co_await read_n(4);
          std::vector<std::uint8_t> rest = co_await read_n(be32(head, 0) - 4);
          head.insert(head.end(), rest.begin(), rest.end());
          received->push_back(std::move(head));
          break;
        }
        case Step::ReadMessage: {
          std::vector<std::uint8_t> head = co_await read_n(5);
          std::vector<std::uint8_t> rest = co_await read_n(be32(head, 1) - 4);
          head.insert(head.end(), rest.begin(), rest.end());
          received->push_back(std::move(head));
          break;
        }
        case Step::Close: sock->close(); co_return;
        case Step::Silent: {
          // What arrives is kept as one entry, recorded once the client has hung up.
          std::vector<std::uint8_t> got;
          std::vector<std::uint8_t> sink(4096);
          for (;;) {
            auto [ec, n] = co_await sock->async_read_some(asio::buffer(sink), asio::experimental::as_tuple(use_awaitable));
            if (ec) break;
            got.insert(got.end(), sink.begin(), sink.begin() + static_cast<std::ptrdiff_t>(n));
          }
          received->push_back(std::move(got));
          co_return;
        }
        case Step::Flood: {
          for (;;) co_await asio::async_write(*sock, asio::buffer(step.bytes), use_awaitable);
        }
      }
    }
  } catch (const std::exception&) {
    // The client hung up early; the test looks at what it got.
  }
}

// The other end of a socket pair playing a script; `client` is the end for the code under test.
inline std::shared_ptr<Step::Received> play_peer(asio::local::stream_protocol::socket& client, std::vector<Step> script) {
  auto peer = std::make_shared<asio::local::stream_protocol::socket>(rt::io_context());
  asio::local::connect_pair(client, *peer);
  auto received = std::make_shared<Step::Received>();
  asio::co_spawn(rt::io_context(), play(peer, std::move(script), received), asio::detached);
  return received;
}

// A loopback TCP listener on the runtime that serves one connection with a script, or
// successive connections with successive scripts, each played as soon as it is accepted.
class FakeServer {
 public:
  explicit FakeServer(std::vector<Step> script) : FakeServer(std::vector<std::vector<Step>>{std::move(script)}) {}
  explicit FakeServer(std::vector<std::vector<Step>> scripts)
      : acceptor_(std::make_shared<asio::ip::tcp::acceptor>(
            rt::io_context(), asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))) {
    for (std::size_t i = 0; i < scripts.size(); ++i) connections_.push_back(std::make_shared<Step::Received>());
    asio::co_spawn(
        rt::io_context(),
        [acceptor = acceptor_, connections = connections_, scripts = std::move(scripts)]() mutable -> Task<void> {
          for (std::size_t i = 0; i < scripts.size(); ++i) {
            std::shared_ptr<asio::ip::tcp::socket> socket;
            try {
              socket = std::make_shared<asio::ip::tcp::socket>(co_await acceptor->async_accept(asio::use_awaitable));
            } catch (const std::exception&) {
              co_return;
            }
            asio::co_spawn(acceptor->get_executor(), play(std::move(socket), std::move(scripts[i]), connections[i]),
                           asio::detached);
          }
        },
        asio::detached);
  }
  ~FakeServer() {
    asio::error_code ignored;
    acceptor_->close(ignored);
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::uint16_t port() const { return acceptor_->local_endpoint().port(); }
  // What the client sent on the first connection, or on connection `i` (from 0).
  const Step::Received& received(std::size_t i = 0) const { return *connections_.at(i); }

 private:
  std::shared_ptr<asio::ip::tcp::acceptor> acceptor_;
  std::vector<std::shared_ptr<Step::Received>> connections_;
};

}  // namespace vorn::postgres::testing
