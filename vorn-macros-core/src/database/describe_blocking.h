#pragma once
// The blocking describe of the query macros: the description of one SQL text against the
// database a URL names, through the database's LiveDescribe.

#include <string_view>

#include <fmt/format.h>

#include "vorn/core/describe.h"
#include "vorn/core/error.h"
#include "database/pg_describe.h"
#include "vorn/sqlite/describe.h"

namespace vorn::macros::database {

// What a database without a live driver here answers.
inline Error live_describe_unavailable(std::string_view db_name) {
  return Error::config(BoxDynError(fmt::format(
      "describing queries against a live {} database is not available in this build of vorn; "
      "use cached query data (set VORN_OFFLINE=true)",
      db_name)));
}

// How a database describes a query against a live server.
template <class DB>
struct LiveDescribe {
  static Result<Describe<DB>> describe(std::string_view, std::string_view) {
    return unexpected(live_describe_unavailable(DB::DB_NAME));
  }
};

template <>
struct LiveDescribe<Sqlite> {
  static Result<Describe<Sqlite>> describe(std::string_view sql, std::string_view url) {
    return sqlite::describe_blocking(sql, url);
  }
};

template <>
struct LiveDescribe<Postgres> {
  static Result<Describe<Postgres>> describe(std::string_view sql, std::string_view url) {
    return postgres_describe_blocking(sql, url);
  }
};

template <class DB>
Result<Describe<DB>> describe_blocking(std::string_view sql, std::string_view url) {
  return LiveDescribe<DB>::describe(sql, url);
}

}  // namespace vorn::macros::database
