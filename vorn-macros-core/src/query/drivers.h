#pragma once
// The driver table of the query macros: PostgreSQL, then SQLite.

#include <span>

#include "query/expand.h"

namespace vorn::macros::query {

std::span<const DriverEntry> driver_table();

}  // namespace vorn::macros::query
