// The C boundary: decodes the bridge's buffers, runs one macro and encodes its output. Nothing
// escapes: an internal bug, any other exception and a malformed input all become VORN_STATUS_BUG.

#include "vorn/macros/ffi.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/bug.h"
#include "vorn/macros/entry.h"
#include "vorn/macros/error.h"
#include "wire.h"

namespace {

using vorn::macros::TokenStream;

// Sets *out to a fresh copy of `first` + `second`; false (and an empty buffer) when out of memory.
bool set_output(vorn_buffer* out, std::string_view first, std::string_view second = {}) noexcept {
  size_t len = first.size() + second.size();
  auto* ptr = static_cast<uint8_t*>(std::malloc(len == 0 ? 1 : len));
  *out = {ptr, ptr == nullptr ? 0 : len};
  if (ptr == nullptr) return false;
  if (!first.empty()) std::memcpy(ptr, first.data(), first.size());
  if (!second.empty()) std::memcpy(ptr + first.size(), second.data(), second.size());
  return true;
}

// The input tokens; none when they nest too deeply, which the macro reports as its error.
std::optional<TokenStream> decode_input(const uint8_t* bytes, size_t len) {
  namespace wire = vorn::macros::wire;
  auto tokens = wire::decode(std::span<const uint8_t>(bytes, bytes == nullptr ? 0 : len));
  if (!tokens && tokens.error() == wire::kInputTooDeep) return std::nullopt;
  if (!tokens) vorn::bug(tokens.error());
  return std::move(tokens).value();
}

TokenStream run(uint32_t macro, const uint8_t* a, size_t a_len, const uint8_t* b, size_t b_len) {
  namespace entry = vorn::macros::entry;
  std::optional<TokenStream> input = decode_input(a, a_len);
  std::optional<TokenStream> second = macro == VORN_MACRO_TEST ? decode_input(b, b_len) : TokenStream();
  if (!input || !second) {
    return vorn::macros::SpannedError(vorn::macros::Span::call_site(), std::string(vorn::macros::wire::kInputTooDeep))
        .to_compile_error();
  }
  switch (macro) {
    case VORN_MACRO_EXPAND_QUERY: return entry::expand_query(*input);
    case VORN_MACRO_DERIVE_ENCODE: return entry::derive_encode(*input);
    case VORN_MACRO_DERIVE_DECODE: return entry::derive_decode(*input);
    case VORN_MACRO_DERIVE_TYPE: return entry::derive_type(*input);
    case VORN_MACRO_DERIVE_FROM_ROW: return entry::derive_from_row(*input);
    case VORN_MACRO_TEST: return entry::test(*input, *second);
    default: vorn::bug("unknown macro " + std::to_string(macro));
  }
}

}  // namespace

extern "C" uint8_t vorn_macros_expand(uint32_t macro, const uint8_t* a, size_t a_len, const uint8_t* b,
                                      size_t b_len, vorn_buffer* out) {
  try {
    std::vector<uint8_t> bytes = vorn::macros::wire::encode(run(macro, a, a_len, b, b_len));
    bool copied = set_output(out, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    return copied ? VORN_STATUS_OK : VORN_STATUS_BUG;
  } catch (const vorn::InternalBug& e) {
    set_output(out, e.what());
  } catch (const std::exception& e) {
    set_output(out, "BUG: ", e.what());
  } catch (...) {
    set_output(out, "BUG: unknown exception");
  }
  return VORN_STATUS_BUG;
}

extern "C" void vorn_macros_free(vorn_buffer buffer) { std::free(buffer.ptr); }
