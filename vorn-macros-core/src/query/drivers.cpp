/*
 * Ties each database's name and URL schemes to its expand_with instance, in a static table handed
 * out as a span.
 */
#include "query/drivers.h"

#include "vorn/core/database.h"

namespace vorn::macros::query {

namespace {

constexpr DriverEntry kDriverTable[] = {
    {Postgres::DB_NAME, Postgres::DB_URL_SCHEMES, &expand_with<Postgres>},
    {Sqlite::DB_NAME, Sqlite::DB_URL_SCHEMES, &expand_with<Sqlite>},
};

}  // namespace

std::span<const DriverEntry> driver_table() { return kDriverTable; }

}  // namespace vorn::macros::query
