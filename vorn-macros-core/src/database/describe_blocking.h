#pragma once
// The blocking describe of the query macros: the description of one SQL text against the
// database a URL names, through the database's LiveDescribe.

#include <string_view>

#include <fmt/format.h>

#include "vorn/core/describe.h"
#include "vorn/core/error.h"

namespace vorn {
struct Postgres;
struct Sqlite;
}  // namespace vorn

namespace vorn::macros::database {

// What a database without a live driver here answers.
inline Error live_describe_unavailable(std::string_view db_name) {
  return Error::config(BoxDynError(fmt::format(
      "describing queries against a live {} database is not available in this build of vorn; "
      "use cached query data (set VORN_OFFLINE=true)",
      db_name)));
}

// How a database describes a query against a live server. The drivers built into vorn answer in
// describe_blocking.cpp, which alone includes their connection headers.
template <class DB>
struct LiveDescribe {
  static Result<Describe<DB>> describe(std::string_view, std::string_view) {
    return unexpected(live_describe_unavailable(DB::DB_NAME));
  }
};

template <>
struct LiveDescribe<Postgres> {
  static Result<Describe<Postgres>> describe(std::string_view sql, std::string_view url);
};

template <>
struct LiveDescribe<Sqlite> {
  static Result<Describe<Sqlite>> describe(std::string_view sql, std::string_view url);
};

template <class DB>
Result<Describe<DB>> describe_blocking(std::string_view sql, std::string_view url) {
  return LiveDescribe<DB>::describe(sql, url);
}

}  // namespace vorn::macros::database
