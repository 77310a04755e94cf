#pragma once
// PgTypeCatalog: catalog type resolution for one session, OIDs to types through pg_type,
// pg_range, pg_enum and pg_attribute, type names to OIDs through regtype. It keeps what the
// session learned; the types it lacks it asks of the catalog through query objects run on the
// session, which stays borrowed until the task completes. Used by one task at a time.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/task.h"
#include "vorn/core/ustr.h"
#include "vorn/postgres/connection.h"
#include "vorn/postgres/message/parameter_description.h"
#include "vorn/postgres/message/row_description.h"
#include "vorn/postgres/type_info.h"

namespace vorn::postgres {

struct PgConnectionInner;

class PgTypeCatalog {
 public:
  // Built in or cached: answered without a query. Else fetched from the catalog (when
  // `should_fetch`) and cached, or declared by its OID.
  Task<Result<PgTypeInfo>> type_info(PgConnectionInner& conn, Oid oid, bool should_fetch);
  // Whether type_info answers `oid` without a query.
  bool is_known(Oid oid) const;
  Task<Result<std::vector<PgTypeInfo>>> parameter_types(PgConnectionInner& conn, ParameterDescription description);
  Task<Result<PgColumns>> columns(PgConnectionInner& conn, std::optional<RowDescription> description, bool should_fetch);
  // The columns of a description with the types known now, the others declared by OID.
  PgColumns known_columns(RowDescription description) const;

  Task<Result<Oid>> resolve_type_id(PgConnectionInner& conn, const PgType& ty);
  Task<Result<Oid>> type_id_by_name(PgConnectionInner& conn, std::string_view name);
  Task<Result<Oid>> array_type_id(PgConnectionInner& conn, const PgArrayOf& array);

  const std::unordered_map<Oid, PgTypeInfo>& type_info_by_oid() const { return type_info_by_oid_; }
  const std::unordered_map<UStr, Oid, UStrHash, UStrEqual>& type_oid_by_name() const { return type_oid_by_name_; }
  // The OIDs whose catalog lookup is under way, outermost first.
  const std::vector<Oid>& resolving() const { return resolving_; }

 private:
  PgTypeInfo known_or_declared(Oid oid) const;
  Task<Result<PgTypeInfo>> fetch_type_by_oid(PgConnectionInner& conn, Oid oid);
  Task<Result<PgTypeInfo>> fetch_domain_by_oid(PgConnectionInner& conn, Oid oid, Oid base, std::string name);
  Task<Result<PgTypeInfo>> fetch_range_by_oid(PgConnectionInner& conn, Oid oid, std::string name);
  Task<Result<PgTypeInfo>> fetch_enum_by_oid(PgConnectionInner& conn, Oid oid, std::string name);
  Task<Result<PgTypeInfo>> fetch_composite_by_oid(PgConnectionInner& conn, Oid oid, Oid relation, std::string name);

  std::unordered_map<Oid, PgTypeInfo> type_info_by_oid_;
  std::unordered_map<UStr, Oid, UStrHash, UStrEqual> type_oid_by_name_;
  std::unordered_map<Oid, Oid> array_oid_by_elem_oid_;
  // Bounds nesting and finds cycles.
  std::vector<Oid> resolving_;
};

}  // namespace vorn::postgres
