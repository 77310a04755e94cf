#pragma once
// Short constructors of type descriptions for the tests.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vorn/postgres/type_info.h"

namespace vorn::postgres::testing {

inline PgTypeInfo custom(std::uint32_t oid, std::string_view name, PgTypeKind kind) {
  return PgType::custom(
      std::make_shared<const PgCustomType>(PgCustomType{Oid(oid), UStr(std::string(name)), std::move(kind)}));
}
// A declaration by a name held in shared text.
inline PgTypeInfo named(std::string_view name) { return PgTypeInfo::with_name(UStr(std::string(name))); }
inline PgTypeInfo by_oid(std::uint32_t oid) { return PgType::declare_with_oid(Oid(oid)); }

}  // namespace vorn::postgres::testing
