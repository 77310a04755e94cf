// This build leaves out every source with a coroutine body, among them the online PostgreSQL
// describe. The fuzzed readers expand offline and never reach it; this keeps the link whole.

#include <fmt/format.h>

#include "database/pg_describe.h"

namespace vorn::macros::database {

Result<Describe<Postgres>> postgres_describe_blocking(std::string_view, std::string_view) {
  return unexpected(Error::config(BoxDynError(std::string("online describe is not part of the fuzz build"))));
}

}  // namespace vorn::macros::database
