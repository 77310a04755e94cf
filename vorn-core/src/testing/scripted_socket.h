#pragma once
// ScriptedSocket: a Socket that plays a script of read events and write answers, records what
// is written and counts the calls it receives (tests only). The script is shared, so a test can
// inspect it after the socket was boxed.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <variant>

#include "vorn/core/net/socket.h"

namespace vorn::testing {

struct ScriptedSocketState {
  struct Data { std::string bytes; };
  struct WouldBlock {};
  struct Fail { IoError error; };
  struct Eof {};
  using ReadEvent = std::variant<Data, WouldBlock, Fail, Eof>;
  // A write answer: accept up to `accept` bytes (0 reports 0 written), or block, or fail.
  struct Accept { std::size_t accept; };
  using WriteEvent = std::variant<Accept, WouldBlock, Fail>;

  std::deque<ReadEvent> reads;          // an empty script reads as end of stream
  std::size_t max_read = SIZE_MAX;      // bytes per successful try_read
  std::deque<WriteEvent> writes;        // answers before the default
  std::size_t max_write = SIZE_MAX;     // the default answer: accept up to this many bytes
  std::deque<IoError> ready_errors;     // failures of the next readiness polls

  std::string written;
  int try_reads = 0, try_writes = 0, read_waits = 0, write_waits = 0, flushes = 0, shutdowns = 0;
};

class ScriptedSocket final : public net::Socket {
 public:
  using State = ScriptedSocketState;
  ScriptedSocket() : s_(std::make_shared<State>()) {}
  explicit ScriptedSocket(std::shared_ptr<State> state) : s_(std::move(state)) {}
  const std::shared_ptr<State>& state() const { return s_; }

  net::IoResult<std::size_t> try_read(ReadBuf& buf) override {
    ++s_->try_reads;
    if (s_->reads.empty()) return std::size_t{0};
    State::ReadEvent& event = s_->reads.front();
    if (std::holds_alternative<State::WouldBlock>(event)) {
      s_->reads.pop_front();
      return unexpected(IoError::from_kind(IoErrorKind::WouldBlock));
    }
    if (auto* fail = std::get_if<State::Fail>(&event)) {
      IoError error = fail->error;
      s_->reads.pop_front();
      return unexpected(std::move(error));
    }
    if (std::holds_alternative<State::Eof>(event)) {
      s_->reads.pop_front();
      return std::size_t{0};
    }
    std::string& bytes = std::get<State::Data>(event).bytes;
    std::size_t n = std::min({bytes.size(), s_->max_read, buf.remaining_mut()});
    buf.put_slice(std::string_view(bytes).substr(0, n));
    bytes.erase(0, n);
    if (bytes.empty()) s_->reads.pop_front();
    return n;
  }

  net::IoResult<std::size_t> try_write(ByteSpan bytes) override {
    ++s_->try_writes;
    std::size_t accept = s_->max_write;
    if (!s_->writes.empty()) {
      State::WriteEvent event = s_->writes.front();
      s_->writes.pop_front();
      if (std::holds_alternative<State::WouldBlock>(event)) return unexpected(IoError::from_kind(IoErrorKind::WouldBlock));
      if (auto* fail = std::get_if<State::Fail>(&event)) return unexpected(fail->error);
      accept = std::get<State::Accept>(event).accept;
    }
    std::size_t n = std::min(accept, bytes.size());
    s_->written.append(reinterpret_cast<const char*>(bytes.data()), n);
    return n;
  }

  Task<net::IoResult<void>> poll_read_ready() override {
    ++s_->read_waits;
    co_return next_ready();
  }
  Task<net::IoResult<void>> poll_write_ready() override {
    ++s_->write_waits;
    co_return next_ready();
  }
  Task<net::IoResult<void>> poll_flush() override {
    ++s_->flushes;
    co_return net::IoResult<void>{};
  }
  Task<net::IoResult<void>> poll_shutdown() override {
    ++s_->shutdowns;
    co_return net::IoResult<void>{};
  }

 private:
  net::IoResult<void> next_ready() {
    if (s_->ready_errors.empty()) return {};
    IoError error = s_->ready_errors.front();
    s_->ready_errors.pop_front();
    return unexpected(std::move(error));
  }
  std::shared_ptr<State> s_;
};

}  // namespace vorn::testing
