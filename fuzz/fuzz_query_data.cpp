// libFuzzer entry: a cached query data file's text, read as the offline query macro reads it and
// expanded by the driver of the database it names (anonymous record and scalar forms). A record
// a driver accepts, once written, must read back and write the same text again.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "testing/query_data.h"

namespace {

using vorn::fuzz::check;
using vorn::fuzz::use;
using vorn::macros::testing::OfflineRecord;

void check_round_trip(const OfflineRecord& record) {
  auto written = record.written();
  if (!written) return;
  if (!*written) return use(written->error());
  auto again = OfflineRecord::read(**written);
  check(again.has_value(), "a written record reads back");
  auto rewritten = again->written();
  check(rewritten && rewritten->has_value(), "a written describe reads back");
  check(**rewritten == **written, "a written record reads back to the same record");
}

void expand(const OfflineRecord& record, bool scalar) {
  auto out = record.expand(scalar);
  if (!out) return;
  if (*out)
    use(**out);
  else
    use(out->error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto record = OfflineRecord::read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!record) {
    use(record.error());
    return 0;
  }
  check_round_trip(*record);
  expand(*record, false);
  expand(*record, true);
  return 0;
}
