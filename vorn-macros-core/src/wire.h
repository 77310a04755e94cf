#pragma once
// The token format of the C boundary (see vorn/macros/ffi.h): the decoder reads the bridge's input
// buffers, the encoder writes the output buffer. Mirrors vorn-macros/src/{decode,encode}.rs.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/result.h"
#include "vorn/macros/token.h"

namespace vorn::macros::wire {

// Groups nested deeper than this fail the decode with exactly kInputTooDeep: every walk over
// token trees recurses, and the compiler may hand over deeper ones than the stack holds.
inline constexpr std::size_t kMaxInputDepth = 1024;
inline constexpr std::string_view kInputTooDeep = "macro input nested too deeply";

// One token stream up to its END tag; fails on a malformed buffer or bytes after the stream.
Expected<TokenStream, std::string> decode(std::span<const uint8_t> bytes);

// `tokens` in the wire format. If any identifier is not one the compiler accepts, the output is
// instead the compile error "`{name}` is not a valid identifier" at that identifier's span.
std::vector<uint8_t> encode(const TokenStream& tokens);

}  // namespace vorn::macros::wire
