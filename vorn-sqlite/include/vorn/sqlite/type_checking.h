#pragma once
// The SQLite type-checking table of the query macros: the Rust type text that generated code
// uses for a parameter or a result column of a SqliteTypeInfo. Pure and stateless.

#include <optional>
#include <string_view>

#include "vorn/core/database.h"
#include "vorn/core/type_checking.h"
#include "vorn/sqlite/type_info.h"

namespace vorn {

template <>
struct TypeChecking<Sqlite> {
  static std::optional<std::string_view> param_type_for_id(const sqlite::SqliteTypeInfo& ty);
  static std::optional<std::string_view> return_type_for_id(const sqlite::SqliteTypeInfo& ty);
  // No SQLite type needs an optional feature: always none.
  static std::optional<std::string_view> get_feature_gate(const sqlite::SqliteTypeInfo& ty);
};

}  // namespace vorn
