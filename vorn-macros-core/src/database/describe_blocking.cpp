#include "database/describe_blocking.h"

#include "database/pg_describe.h"
#include "vorn/sqlite/describe.h"

namespace vorn::macros::database {

template <>
Result<Describe<Postgres>> driver_describe_blocking<Postgres>(std::string_view sql, std::string_view url) {
  return postgres_describe_blocking(sql, url);
}

template <>
Result<Describe<Sqlite>> driver_describe_blocking<Sqlite>(std::string_view sql, std::string_view url) {
  return sqlite::describe_blocking(sql, url);
}

}  // namespace vorn::macros::database
