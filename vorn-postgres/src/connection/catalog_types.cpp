// Catalog type resolution: the catalog queries and what a session keeps of their answers.

#include "connection/catalog_types.h"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "connection/catalog_queries.h"
#include "connection/inner.h"
#include "vorn/core/query_builder.h"
#include "vorn/postgres/postgres.h"

namespace vorn::postgres {
namespace {

enum class TypType { Base, Composite, Domain, Enum, Pseudo, Range };
enum class TypCategory {
  Array, Boolean, Composite, DateTime, Enum, Geometric, Network, Numeric,
  Pseudo, Range, String, Timespan, User, BitString, Unknown,
};

// An unlisted byte gives nullopt, not an error. For 'm', for instance, no case in
// fetch_type_by_oid matches and the type ends up as a simple one.
std::optional<TypType> typtype_from(std::int8_t byte) {
  switch (byte) {
    case 'b': return TypType::Base;
    case 'c': return TypType::Composite;
    case 'd': return TypType::Domain;
    case 'e': return TypType::Enum;
    case 'p': return TypType::Pseudo;
    case 'r': return TypType::Range;
    default: return std::nullopt;
  }
}

std::optional<TypCategory> typcategory_from(std::int8_t byte) {
  switch (byte) {
    case 'A': return TypCategory::Array;
    case 'B': return TypCategory::Boolean;
    case 'C': return TypCategory::Composite;
    case 'D': return TypCategory::DateTime;
    case 'E': return TypCategory::Enum;
    case 'G': return TypCategory::Geometric;
    case 'I': return TypCategory::Network;
    case 'N': return TypCategory::Numeric;
    case 'P': return TypCategory::Pseudo;
    case 'R': return TypCategory::Range;
    case 'S': return TypCategory::String;
    case 'T': return TypCategory::Timespan;
    case 'U': return TypCategory::User;
    case 'V': return TypCategory::BitString;
    case 'X': return TypCategory::Unknown;
    default: return std::nullopt;
  }
}

// Only builds the type; caching is left to type_info, so a type enters the maps once it is
// complete.
PgTypeInfo custom(Oid oid, std::string name, PgTypeKind kind) {
  return PgTypeInfo(PgType::custom(std::make_shared<const PgCustomType>(PgCustomType{oid, UStr(std::move(name)), std::move(kind)})));
}

// Takes the OID off the lookup stack when its lookup ends, however it ends.
class ResolvingGuard {
 public:
  ResolvingGuard(std::vector<Oid>& stack, Oid oid) : stack_(stack) { stack_.push_back(oid); }
  // Pops the last entry, whichever it is, so guards must end in reverse order of creation. Nested
  // type_info calls do, since each awaits the inner one before its own frame ends; two lookups
  // interleaved on one catalog would not.
  ~ResolvingGuard() { stack_.pop_back(); }
  ResolvingGuard(const ResolvingGuard&) = delete;
  ResolvingGuard& operator=(const ResolvingGuard&) = delete;

 private:
  std::vector<Oid>& stack_;
};

}  // namespace

// Checks the same two sources as the first two steps of type_info; a source added there has to be
// added here and in known_or_declared too.
bool PgTypeCatalog::is_known(Oid oid) const {
  return PgTypeInfo::try_from_oid(oid).has_value() || type_info_by_oid_.contains(oid);
}

PgTypeInfo PgTypeCatalog::known_or_declared(Oid oid) const {
  if (std::optional<PgTypeInfo> builtin = PgTypeInfo::try_from_oid(oid)) return std::move(*builtin);
  if (auto it = type_info_by_oid_.find(oid); it != type_info_by_oid_.end()) return it->second;
  return PgTypeInfo(PgType::declare_with_oid(oid));
}

// Element, base, subtype and field lookups all come back through here, so cache, cycle check and
// depth bound apply at each level. For an array 16390 of an enum 16385 the stack grows to {16390,
// 16385}; the enum is cached and popped first, then the array.
Task<Result<PgTypeInfo>> PgTypeCatalog::type_info(PgConnectionInner& conn, Oid oid, bool should_fetch) {
  if (std::optional<PgTypeInfo> builtin = PgTypeInfo::try_from_oid(oid)) co_return std::move(*builtin);
  if (auto it = type_info_by_oid_.find(oid); it != type_info_by_oid_.end()) co_return it->second;
  // The declared type is not cached, so a later call with should_fetch set still asks the catalog.
  if (!should_fetch) co_return PgTypeInfo(PgType::declare_with_oid(oid));
  std::vector<Oid>& resolving = resolving_;
  // The cache cannot stop a cycle, because an OID enters it only after its lookup has finished.
  // With A and B on the stack and B asking for A, the search finds A. Two fields of one type are
  // no cycle: the first has left the stack and is cached by the time the second is looked up.
  if (std::find(resolving.begin(), resolving.end(), oid) != resolving.end())
    co_return unexpected(Error::protocol(fmt::format(
        "the catalog type with OID {} contains itself through its element, base, subtype or field types", oid.value)));
  // Tested before the push, so the stack never exceeds kMaxTypeDepth entries. This bounds the
  // recursion of long chains in which no OID repeats.
  if (resolving.size() >= kMaxTypeDepth)
    co_return unexpected(Error::protocol(
        fmt::format("catalog types nested deeper than {} levels (at the type with OID {})", kMaxTypeDepth, oid.value)));
  // Has to follow the search above; pushed earlier, the OID would find itself and each lookup
  // would fail as a cycle.
  ResolvingGuard guard(resolving, oid);
  VORN_CO_TRY(PgTypeInfo fetched, co_await fetch_type_by_oid(conn, oid));
  // Reached only on success: a failed lookup leaves no entry for this OID and can be tried again,
  // while inner types already resolved stay cached.
  type_info_by_oid_.insert_or_assign(oid, fetched);
  // Lets type_id_by_name answer this spelling of the name, as regtype printed it, without a query.
  type_oid_by_name_.insert_or_assign(UStr(std::string(fetched.pg_type().name())), oid);
  co_return fetched;
}

// Reads one pg_type row and picks the kind from typtype and typcategory together, running further
// queries where the kind needs them. The tuple follows the select list of kTypeQuery in order.
Task<Result<PgTypeInfo>> PgTypeCatalog::fetch_type_by_oid(PgConnectionInner& conn, Oid oid) {
  using Row = std::tuple<std::string, std::int8_t, std::int8_t, Oid, Oid, Oid>;
  VORN_CO_TRY(Row row, co_await query_as<Postgres, Row>(catalog::kTypeQuery).bind(oid).fetch_one(conn));
  auto& [name, typtype_byte, category_byte, relid, elem, basetype] = row;
  const std::optional<TypType> typtype = typtype_from(typtype_byte);
  const std::optional<TypCategory> category = typcategory_from(category_byte);
  // Tested by typtype alone, since a domain takes over the category of its base type: one over
  // int4 has category 'N', not a category of its own.
  if (typtype == TypType::Domain) co_return co_await fetch_domain_by_oid(conn, oid, basetype, std::move(name));
  if (typtype == TypType::Base && category == TypCategory::Array) {
    VORN_CO_TRY(PgTypeInfo element, co_await type_info(conn, elem, true));
    co_return custom(oid, std::move(name), PgTypeKind::array(std::move(element)));
  }
  // Passes typrelid along with the OID, because pg_attribute lists the fields under the relation,
  // not under the type.
  if (typtype == TypType::Composite && category == TypCategory::Composite)
    co_return co_await fetch_composite_by_oid(conn, oid, relid, std::move(name));
  if (typtype == TypType::Enum && category == TypCategory::Enum)
    co_return co_await fetch_enum_by_oid(conn, oid, std::move(name));
  if (typtype == TypType::Pseudo && category == TypCategory::Pseudo)
    co_return custom(oid, std::move(name), PgTypeKind::pseudo());
  if (typtype == TypType::Range && category == TypCategory::Range)
    co_return co_await fetch_range_by_oid(conn, oid, std::move(name));
  // Takes whatever matched no pair above, such as a base type of category 'U', and also unlisted
  // bytes.
  co_return custom(oid, std::move(name), PgTypeKind::simple());
}

// Keeps each layer: a domain over a domain over int4 becomes a domain whose base is itself a
// domain, and the inner one gets its own cache entry.
Task<Result<PgTypeInfo>> PgTypeCatalog::fetch_domain_by_oid(PgConnectionInner& conn, Oid oid, Oid base, std::string name) {
  VORN_CO_TRY(PgTypeInfo base_type, co_await type_info(conn, base, true));
  co_return custom(oid, std::move(name), PgTypeKind::domain(std::move(base_type)));
}

Task<Result<PgTypeInfo>> PgTypeCatalog::fetch_range_by_oid(PgConnectionInner& conn, Oid oid, std::string name) {
  VORN_CO_TRY(Oid subtype_oid, co_await query_scalar<Postgres, Oid>(catalog::kRangeQuery).bind(oid).fetch_one(conn));
  VORN_CO_TRY(PgTypeInfo subtype, co_await type_info(conn, subtype_oid, true));
  co_return custom(oid, std::move(name), PgTypeKind::range(std::move(subtype)));
}

Task<Result<PgTypeInfo>> PgTypeCatalog::fetch_enum_by_oid(PgConnectionInner& conn, Oid oid, std::string name) {
  // The query sorts by enumsortorder, so the labels keep the order in which the server compares
  // them, which need not be alphabetical.
  VORN_CO_TRY(std::vector<std::string> labels,
              co_await query_scalar<Postgres, std::string>(catalog::kEnumQuery).bind(oid).fetch_all(conn));
  auto shared = std::make_shared<const PgEnumLabels>(std::move(labels));
  co_return custom(oid, std::move(name), PgTypeKind::enumeration(std::move(shared)));
}

Task<Result<PgTypeInfo>> PgTypeCatalog::fetch_composite_by_oid(PgConnectionInner& conn, Oid oid, Oid relation, std::string name) {
  using Row = std::tuple<std::string, Oid>;
  // All rows are collected before the loop, because resolving a field type may run further queries
  // on the same session. The query leaves out dropped and system columns and sorts by attnum.
  VORN_CO_TRY(std::vector<Row> rows,
              co_await query_as<Postgres, Row>(catalog::kCompositeQuery).bind(relation).fetch_all(conn));
  PgCompositeFields fields;
  fields.reserve(rows.size());
  for (auto& [field_name, field_oid] : rows) {
    VORN_CO_TRY(PgTypeInfo field_type, co_await type_info(conn, field_oid, true));
    fields.emplace_back(std::move(field_name), std::move(field_type));
  }
  auto shared = std::make_shared<const PgCompositeFields>(std::move(fields));
  co_return custom(oid, std::move(name), PgTypeKind::composite(std::move(shared)));
}

// Keeps the server's order, so entry 0 belongs to $1. Types are resolved one after another, as the
// lookups share the session and the resolving stack; the first failure ends the call.
Task<Result<std::vector<PgTypeInfo>>> PgTypeCatalog::parameter_types(PgConnectionInner& conn, ParameterDescription description) {
  std::vector<PgTypeInfo> types;
  types.reserve(description.types.size());
  for (Oid oid : description.types) {
    VORN_CO_TRY(PgTypeInfo ty, co_await type_info(conn, oid, true));
    types.push_back(std::move(ty));
  }
  co_return types;
}

Task<Result<PgColumns>> PgTypeCatalog::columns(PgConnectionInner& conn, std::optional<RowDescription> description,
                                                            bool should_fetch) {
  PgColumns out;
  // Without a row description the result is an empty column list and an empty name index.
  if (!description) co_return out;
  out.first.reserve(description->fields.size());
  out.second.reserve(description->fields.size());
  for (std::size_t i = 0; i < description->fields.size(); ++i) {
    Field& field = description->fields[i];
    UStr name(std::move(field.name));
    VORN_CO_TRY(PgTypeInfo ty, co_await type_info(conn, field.type_oid, should_fetch));
    out.first.emplace_back(i, name, std::move(ty), field.table_oid, field.attribute_number);
    // With duplicate names the last column wins: for SELECT 1 AS a, 2 AS a the index maps a to 1,
    // while the list still holds both columns. The name is moved here, so this must stay after the
    // line that copies it into the list.
    out.second.insert_or_assign(std::move(name), i);
  }
  co_return out;
}

// Tries the type's own OID first, which needs no query, then its name, then the array path. Any
// other description is a programming error and ends in bug, not in an error result.
Task<Result<Oid>> PgTypeCatalog::resolve_type_id(PgConnectionInner& conn, const PgType& ty) {
  if (std::optional<Oid> oid = ty.try_oid()) co_return *oid;
  if (ty.tag() == PgType::Tag::DeclareWithName) co_return co_await type_id_by_name(conn, ty.name());
  if (const auto* array = ty.array_of_record()) co_return co_await array_type_id(conn, **array);
  bug("a type description without an OID that is neither declared by name nor an array of a named type");
}

// The cache key is the exact spelling given, so mood and public.mood take a query each and get
// separate entries, even for the same OID.
Task<Result<Oid>> PgTypeCatalog::type_id_by_name(PgConnectionInner& conn, std::string_view name) {
  std::string key(name);  // the caller's text may not outlive the first suspension
  if (auto it = type_oid_by_name_.find(UStr::from_static(key)); it != type_oid_by_name_.end())
    co_return it->second;
  VORN_CO_TRY(std::optional<std::tuple<Oid>> row,
              co_await query_as<Postgres, std::tuple<Oid>>(catalog::kTypeIdByNameQuery)
                  .bind(std::string_view(key))
                  .fetch_optional(conn));
  if (!row) co_return unexpected(Error(Error::TypeNotFound{key}));
  const Oid oid = std::get<0>(*row);
  type_oid_by_name_.insert_or_assign(UStr(std::move(key)), oid);
  co_return oid;
}

Task<Result<Oid>> PgTypeCatalog::array_type_id(PgConnectionInner& conn, const PgArrayOf& array) {
  // Both names are copied before the first suspension, as array is only a reference, and both are
  // used after the query.
  const UStr elem_name = array.elem_name;
  const std::string array_name = array.name;
  // Two steps, element name to element OID to array OID. The name may be cached by another lookup
  // without its array; then the query runs and fills both maps.
  if (auto it = type_oid_by_name_.find(elem_name); it != type_oid_by_name_.end()) {
    if (auto found = array_oid_by_elem_oid_.find(it->second); found != array_oid_by_elem_oid_.end())
      co_return found->second;
  }
  using Row = std::tuple<Oid, Oid>;
  VORN_CO_TRY(std::optional<Row> row,
              co_await query_as<Postgres, Row>(catalog::kArrayTypeIdQuery)
                  .bind(elem_name.view())
                  .fetch_optional(conn));
  // Names the array type the caller asked for, although the query searched by element name.
  if (!row) co_return unexpected(Error(Error::TypeNotFound{array_name}));
  const auto [elem_oid, array_oid] = *row;
  type_oid_by_name_.insert_or_assign(elem_name, elem_oid);
  array_oid_by_elem_oid_.insert_or_assign(elem_oid, array_oid);
  co_return array_oid;
}

// Gives what columns gives with should_fetch off, but cannot suspend or fail and leaves the caches
// as they are. Duplicate names behave the same way.
PgColumns PgTypeCatalog::known_columns(RowDescription description) const {
  PgColumns out;
  out.first.reserve(description.fields.size());
  out.second.reserve(description.fields.size());
  for (std::size_t i = 0; i < description.fields.size(); ++i) {
    Field& field = description.fields[i];
    UStr name(std::move(field.name));
    out.first.emplace_back(i, name, known_or_declared(field.type_oid), field.table_oid, field.attribute_number);
    out.second.insert_or_assign(std::move(name), i);
  }
  return out;
}

}  // namespace vorn::postgres
