#include "query/drivers.h"

#include "vorn/core/database.h"
#include "vorn/sqlite/column.h"
#include "vorn/sqlite/type_checking.h"
#include "vorn/sqlite/type_info.h"

namespace vorn::macros::query {

namespace {

// PostgreSQL cached data and online describes need the PostgreSQL type system.
Expected<TokenStream, BoxDynError> expand_postgres_unavailable(QueryMacroInput, QueryDataSource) {
  return unexpected(BoxDynError("PostgreSQL queries are not available in this build of vorn yet"));
}

constexpr DriverEntry kDriverTable[] = {
    {Postgres::DB_NAME, Postgres::DB_URL_SCHEMES, &expand_postgres_unavailable},
    {Sqlite::DB_NAME, Sqlite::DB_URL_SCHEMES, &expand_with<Sqlite>},
};

}  // namespace

std::span<const DriverEntry> driver_table() { return kDriverTable; }

}  // namespace vorn::macros::query
