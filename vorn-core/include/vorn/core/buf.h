#pragma once
// NUL-terminated string fields of the wire protocols (reading from a received buffer, appending
// to a message being written), the ProtocolEncode/ProtocolDecode interfaces of wire messages,
// and DebugFn, which lets a record hold a function.

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/bytes.h"
#include "vorn/core/error.h"

namespace vorn {

// The bytes before the next NUL, sharing the storage; the NUL is consumed too. Without a NUL
// the buffer is left as it was and the error is Error::Protocol.
Result<Bytes> get_bytes_nul(Bytes& buf);
// get_bytes_nul validated as UTF-8 and copied. On invalid UTF-8 the field and its NUL stay
// consumed.
Result<std::string> get_str_nul(Bytes& buf);
// Appends the text and one NUL; a NUL inside the text is written unchanged.
void put_str_nul(std::vector<std::uint8_t>& buf, std::string_view text);

// The empty context of every message of this system.
struct NoContext {};

template <class M, class Ctx = NoContext>
concept ProtocolEncode = requires(const M& message, std::vector<std::uint8_t>& buf, Ctx ctx) {
  { message.encode_with(buf, ctx) } -> std::same_as<Result<void>>;
};

template <class M, class Ctx = NoContext>
concept ProtocolDecode = requires(Bytes buf, Ctx ctx) {
  { M::decode_with(std::move(buf), ctx) } -> std::same_as<Result<M>>;
};

// decode_with with the empty context; its result unchanged.
template <class M>
  requires ProtocolDecode<M>
Result<M> protocol_decode(Bytes buf) {
  return M::decode_with(std::move(buf), NoContext{});
}

// A shared function value inside a record; its Debug form does not show the function.
template <class F>
class DebugFn {
 public:
  explicit DebugFn(std::shared_ptr<const F> f) : f_(std::move(f)) {}
  const F& operator*() const { return *f_; }
  const F* operator->() const { return f_.get(); }
  std::string debug() const { return "DebugFn(..)"; }

 private:
  std::shared_ptr<const F> f_;
};

}  // namespace vorn
