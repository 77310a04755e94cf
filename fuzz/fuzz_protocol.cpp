// libFuzzer entry: one multiplexing target over every backend decoder and the framing step.

#include <cstddef>
#include <cstdint>

#include "protocol_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::postgres::fuzz::run_one(data, size);
  return 0;
}
