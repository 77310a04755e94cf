// libFuzzer entry: a statement text whose parameters are counted before the server sees it. The
// count stays within the protocol's limit, and a line comment appended after a line break
// changes nothing, whatever it says.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/postgres/parameter_count.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  const std::optional<std::size_t> count = vorn::postgres::count_parameters(sql);
  vorn::fuzz::check(!count || *count <= 65535, "a parameter count within the protocol's limit");
  const std::string commented = std::string(sql) + "\n-- $65535 '\"$q$ /*";
  vorn::fuzz::check(vorn::postgres::count_parameters(commented) == count, "a trailing line comment counts nothing");
  return 0;
}
