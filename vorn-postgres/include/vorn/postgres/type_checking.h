#pragma once
// The PostgreSQL type-checking table of the query macros: the Rust type text of a parameter or
// result column of a PgTypeInfo, and the runtime-library feature that would supply one when the
// table has no row. Pure and stateless.

#include <optional>
#include <string_view>

#include "vorn/core/database.h"
#include "vorn/core/type_checking.h"
#include "vorn/postgres/type_info.h"

namespace vorn {

template <>
struct TypeChecking<Postgres> {
  static std::optional<std::string_view> param_type_for_id(const postgres::PgTypeInfo& ty);
  static std::optional<std::string_view> return_type_for_id(const postgres::PgTypeInfo& ty);
  static std::optional<std::string_view> get_feature_gate(const postgres::PgTypeInfo& ty);
};

}  // namespace vorn
