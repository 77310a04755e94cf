#pragma once
// The blocking describe of the query macros: the description of one SQL text against the
// database a URL names. A process-wide override (for tests) replaces the driver's describe.

#include <functional>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "vorn/core/describe.h"
#include "vorn/core/error.h"
#include "database/pg_describe.h"
#include "vorn/sqlite/describe.h"

namespace vorn::macros::database {

template <class DB>
using DescribeFn = std::function<Result<Describe<DB>>(std::string_view sql, std::string_view url)>;

// REQUIRES: set only while no expansion runs (tests).
template <class DB>
DescribeFn<DB>& describe_override() {
  static DescribeFn<DB> fn;
  return fn;
}

template <class DB>
Result<Describe<DB>> describe_blocking(std::string_view sql, std::string_view url) {
  if (const DescribeFn<DB>& fn = describe_override<DB>()) return fn(sql, url);
  if constexpr (std::is_same_v<DB, Sqlite>) return sqlite::describe_blocking(sql, url);
  if constexpr (std::is_same_v<DB, Postgres>) return postgres_describe_blocking(sql, url);
  return unexpected(Error::config(BoxDynError(fmt::format(
      "describing queries against a live {} database is not available in this build of vorn; "
      "use cached query data (set VORN_OFFLINE=true)",
      DB::DB_NAME))));
}

}  // namespace vorn::macros::database
