/*
 * Explicitly instantiates the shared expansion template for Sqlite, so the driver's code is
 * emitted in this translation unit.
 */
#include "query/expand.h"

#include "vorn/core/database.h"
#include "vorn/sqlite/column.h"
#include "vorn/sqlite/type_checking.h"
#include "vorn/sqlite/type_info.h"

namespace vorn::macros::query {

template Expected<TokenStream, BoxDynError> expand_with<Sqlite>(QueryMacroInput, QueryDataSource);

}  // namespace vorn::macros::query
