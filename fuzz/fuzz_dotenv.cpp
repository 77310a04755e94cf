// libFuzzer entry: a `.env` file's text. Every entry that is not malformed has a key.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/macros/dotenv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto entries = vorn::macros::parse_dot_env(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& e : entries) {
    vorn::fuzz::check(e.malformed ? e.key.empty() && e.value.empty() : !e.key.empty(),
                      "an entry has a key, a malformed one nothing");
    vorn::fuzz::use(e);
  }
  return 0;
}
