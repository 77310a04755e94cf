/*
 * Explicitly instantiates the shared expansion template for Postgres, so the driver's code is
 * emitted in this translation unit.
 */
#include "query/expand.h"

#include "vorn/core/database.h"
#include "vorn/postgres/column.h"
#include "vorn/postgres/type_checking.h"
#include "vorn/postgres/type_info.h"

namespace vorn::macros::query {

template Expected<TokenStream, BoxDynError> expand_with<Postgres>(QueryMacroInput, QueryDataSource);

}  // namespace vorn::macros::query
