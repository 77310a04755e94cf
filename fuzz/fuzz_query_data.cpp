// libFuzzer entry: a cached query data file's text, read as the offline query macro reads it and
// expanded by the driver of the database it names (anonymous record and scalar forms). A record
// a driver accepts, once written, must read back and write the same text again.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "query/data.h"
#include "query/drivers.h"
#include "query/expand.h"
#include "vorn/core/database.h"
#include "vorn/postgres/column.h"
#include "vorn/postgres/type_info.h"
#include "vorn/sqlite/column.h"
#include "vorn/sqlite/type_info.h"

namespace {

using namespace vorn;
using namespace vorn::macros::query;
using vorn::fuzz::check;
using vorn::fuzz::use;

template <class DB>
void check_round_trip(const DynQueryData& record) {
  if (record.db_name != DB::DB_NAME) return;
  auto data = QueryData<DB>::from_dyn_data(record);
  if (!data) return use(data.error().display());
  std::string written = data->to_json().dump(2);
  auto again = DynQueryData::from_json_text(written);
  check(again.has_value(), "a written record reads back");
  auto reread = QueryData<DB>::from_dyn_data(std::move(again).value());
  check(reread.has_value(), "a written describe reads back");
  check(reread->to_json().dump(2) == written, "a written record reads back to the same record");
}

void expand(const DynQueryData& record, RecordType::Kind kind) {
  QueryMacroInput input;
  input.sql = record.query;
  input.record.kind = kind;
  QueryDataSource source{QueryDataSource::Offline{record}};
  for (const DriverEntry& driver : driver_table()) {
    if (!matches_driver(source, driver)) continue;
    auto out = driver.expand_fn(std::move(input), std::move(source));
    if (out)
      use(out->to_string());
    else
      use(out.error().display());
    return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto record = DynQueryData::from_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!record) {
    use(record.error().display());
    return 0;
  }
  check_round_trip<Postgres>(*record);
  check_round_trip<Sqlite>(*record);
  expand(*record, RecordType::Kind::AutoRecord);
  expand(*record, RecordType::Kind::Scalar);
  return 0;
}
