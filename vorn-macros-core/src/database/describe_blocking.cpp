/*
 * Routes live describes to the drivers: Postgres through the process-wide cached sessions, Sqlite
 * through its library's own blocking call, with errors returned unchanged.
 */
#include "database/describe_blocking.h"

#include "database/pg_describe.h"
#include "vorn/sqlite/describe.h"

namespace vorn::macros::database {

Result<Describe<Postgres>> LiveDescribe<Postgres>::describe(std::string_view sql, std::string_view url) {
  return postgres_describe_blocking(sql, url);
}

Result<Describe<Sqlite>> LiveDescribe<Sqlite>::describe(std::string_view sql, std::string_view url) {
  return sqlite::describe_blocking(sql, url);
}

}  // namespace vorn::macros::database
