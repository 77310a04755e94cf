#pragma once
// The decoders under fuzzing, by selector: the first input byte picks one (modulo the count),
// the rest is the message body. The last selector feeds the input as a byte stream to the
// framing step and decodes every complete message by its kind.

#include <cstddef>
#include <string_view>

#include "vorn/core/bytes.h"

namespace vorn::postgres::fuzz {

struct Decoder {
  std::string_view name;
  void (*run)(Bytes body);
};

extern const Decoder kDecoders[];
extern const std::size_t kDecoderCount;

// Runs the decoder chosen by data[0] over the remaining bytes.
void run_one(const std::uint8_t* data, std::size_t size);

}  // namespace vorn::postgres::fuzz
