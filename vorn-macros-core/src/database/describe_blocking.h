#pragma once
// The blocking describe of the query macros: the description of one SQL text against the
// database a URL names. A process-wide override (for tests) replaces the driver's describe.

#include <functional>
#include <string_view>

#include <fmt/format.h>

#include "vorn/core/describe.h"
#include "vorn/core/error.h"

namespace vorn {
struct Postgres;
struct Sqlite;
}  // namespace vorn

namespace vorn::macros::database {

template <class DB>
using DescribeFn = std::function<Result<Describe<DB>>(std::string_view sql, std::string_view url)>;

// REQUIRES: set only while no expansion runs (tests).
template <class DB>
DescribeFn<DB>& describe_override() {
  static DescribeFn<DB> fn;
  return fn;
}

// The describe of the driver built into vorn for DB; a database without one has none.
template <class DB>
Result<Describe<DB>> driver_describe_blocking(std::string_view, std::string_view) {
  return unexpected(Error::config(BoxDynError(fmt::format(
      "describing queries against a live {} database is not available in this build of vorn; "
      "use cached query data (set VORN_OFFLINE=true)",
      DB::DB_NAME))));
}

// Defined in describe_blocking.cpp, which alone includes the drivers' connection headers.
template <>
Result<Describe<Postgres>> driver_describe_blocking<Postgres>(std::string_view sql, std::string_view url);
template <>
Result<Describe<Sqlite>> driver_describe_blocking<Sqlite>(std::string_view sql, std::string_view url);

template <class DB>
Result<Describe<DB>> describe_blocking(std::string_view sql, std::string_view url) {
  if (const DescribeFn<DB>& fn = describe_override<DB>()) return fn(sql, url);
  return driver_describe_blocking<DB>(sql, url);
}

}  // namespace vorn::macros::database
