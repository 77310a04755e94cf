/*
 * Maps a PostgreSQL type to the text of the Rust-style type that stands for it as a parameter or
 * as a result. Both questions go through lookup, which first replaces a type known only by its OID
 * with the built-in of that OID and then scans one constant table in two passes. The order of the
 * rows matters, because the first match in a pass wins. The feature gate does not use the table
 * and comes from the type description itself.
 */
#include "vorn/postgres/type_checking.h"

#include "vorn/postgres/array.h"
#include "vorn/postgres/types.h"

namespace vorn {

namespace {

using postgres::Oid;
using postgres::PgRange;
using postgres::PgTypeInfo;
using namespace calendar;
namespace pg = postgres;

// One mapping. The type is held as two function pointers, so the description is made anew whenever
// a row is examined, and the texts are views of string literals, which stay valid for the whole
// run.
struct Row {
  PgTypeInfo (*type_info)();
  bool (*compatible)(const PgTypeInfo&);
  std::string_view param;
  std::string_view result;
};

template <class T>
Row row(std::string_view param, std::string_view result) {
  // Binds both checks to the same T, so the exact type and the compatible set of a row cannot come
  // from different types.
  return Row{&vorn::type_info<T, Postgres>, &vorn::compatible<T, Postgres>, param, result};
}
template <class T>
Row row(std::string_view same) {
  // For types whose parameter text and result text agree; borrowed forms such as "&[i32]" against
  // "Vec<i32>" need the two-text overload.
  return row<T>(same, same);
}

// Every row's exact type is tried before any row's compatible set, so an exact match in a later
// row wins over a compatible one in an earlier row.
const Row kRows[] = {
    row<std::tuple<>>("()"),
    row<bool>("bool"),
    row<std::string>("&str", "String"),
    row<std::int8_t>("i8"),
    row<std::int16_t>("i16"),
    row<std::int32_t>("i32"),
    row<std::int64_t>("i64"),
    row<float>("f32"),
    row<double>("f64"),
    row<std::vector<std::uint8_t>>("&[u8]", "Vec<u8>"),
    row<Oid>("vorn::postgres::types::Oid"),
    row<pg::PgInterval>("vorn::postgres::types::PgInterval"),
    row<pg::PgMoney>("vorn::postgres::types::PgMoney"),
    row<pg::PgLTree>("vorn::postgres::types::PgLTree"),
    row<pg::PgLQuery>("vorn::postgres::types::PgLQuery"),
    row<pg::PgCube>("vorn::postgres::types::PgCube"),
    row<pg::PgPoint>("vorn::postgres::types::PgPoint"),
    row<pg::PgLine>("vorn::postgres::types::PgLine"),
    row<pg::PgLSeg>("vorn::postgres::types::PgLSeg"),
    row<pg::PgBox>("vorn::postgres::types::PgBox"),
    row<pg::PgPath>("vorn::postgres::types::PgPath"),
    row<pg::PgPolygon>("vorn::postgres::types::PgPolygon"),
    row<pg::PgCircle>("vorn::postgres::types::PgCircle"),
    row<LocalTime>("vorn::types::calendar::LocalTime"),
    row<LocalDate>("vorn::types::calendar::LocalDate"),
    row<LocalDateTime>("vorn::types::calendar::LocalDateTime"),
    row<ZonedDateTime>("vorn::types::calendar::ZonedDateTime<_>",
                       "vorn::types::calendar::ZonedDateTime<vorn::types::calendar::UniversalZone>"),
    row<pg::PgTimeTz>("vorn::postgres::types::PgTimeTz<vorn::types::calendar::LocalTime,\n"
                      "vorn::types::calendar::FixedZone>"),
    row<pg::PgHstore>("vorn::postgres::types::PgHstore"),
    row<std::vector<bool>>("&[bool]", "Vec<bool>"),
    row<std::vector<std::string>>("&[String]", "Vec<String>"),
    row<std::vector<std::vector<std::uint8_t>>>("&[Vec<u8>]", "Vec<Vec<u8>>"),
    row<std::vector<std::int8_t>>("&[i8]", "Vec<i8>"),
    row<std::vector<std::int16_t>>("&[i16]", "Vec<i16>"),
    row<std::vector<std::int32_t>>("&[i32]", "Vec<i32>"),
    row<std::vector<std::int64_t>>("&[i64]", "Vec<i64>"),
    row<std::vector<float>>("&[f32]", "Vec<f32>"),
    row<std::vector<double>>("&[f64]", "Vec<f64>"),
    row<std::vector<Oid>>("&[vorn::postgres::types::Oid]", "Vec<vorn::postgres::types::Oid>"),
    row<std::vector<pg::PgMoney>>("&[vorn::postgres::types::PgMoney]", "Vec<vorn::postgres::types::PgMoney>"),
    row<std::vector<pg::PgInterval>>("&[vorn::postgres::types::PgInterval]",
                                     "Vec<vorn::postgres::types::PgInterval>"),
    row<std::vector<LocalTime>>("&[vorn::types::calendar::LocalTime]", "Vec<vorn::types::calendar::LocalTime>"),
    row<std::vector<LocalDate>>("&[vorn::types::calendar::LocalDate]", "Vec<vorn::types::calendar::LocalDate>"),
    row<std::vector<LocalDateTime>>("&[vorn::types::calendar::LocalDateTime]",
                                    "Vec<vorn::types::calendar::LocalDateTime>"),
    row<std::vector<ZonedDateTime>>(
        "&[vorn::types::calendar::ZonedDateTime<_>]",
        "Vec<vorn::types::calendar::ZonedDateTime<vorn::types::calendar::UniversalZone>>"),
    row<std::vector<pg::PgHstore>>("&[vorn::postgres::types::PgHstore]", "Vec<vorn::postgres::types::PgHstore>"),
    row<PgRange<std::int32_t>>("vorn::postgres::types::PgRange<i32>"),
    row<PgRange<std::int64_t>>("vorn::postgres::types::PgRange<i64>"),
    row<PgRange<LocalDate>>("vorn::postgres::types::PgRange<vorn::types::calendar::LocalDate>"),
    row<PgRange<LocalDateTime>>("vorn::postgres::types::PgRange<vorn::types::calendar::LocalDateTime>"),
    row<PgRange<ZonedDateTime>>(
        "vorn::postgres::types::PgRange<vorn::types::calendar::ZonedDateTime<_>>",
        "vorn::postgres::types::PgRange<vorn::types::calendar::ZonedDateTime<vorn::types::calendar::UniversalZone>>"),
    row<std::vector<PgRange<std::int32_t>>>("&[vorn::postgres::types::PgRange<i32>]",
                                            "Vec<vorn::postgres::types::PgRange<i32>>"),
    row<std::vector<PgRange<std::int64_t>>>("&[vorn::postgres::types::PgRange<i64>]",
                                            "Vec<vorn::postgres::types::PgRange<i64>>"),
    row<std::vector<PgRange<LocalDate>>>("&[vorn::postgres::types::PgRange<vorn::types::calendar::LocalDate>]",
                                         "Vec<vorn::postgres::types::PgRange<vorn::types::calendar::LocalDate>>"),
    row<std::vector<PgRange<LocalDateTime>>>(
        "&[vorn::postgres::types::PgRange<vorn::types::calendar::LocalDateTime>]",
        "Vec<vorn::postgres::types::PgRange<vorn::types::calendar::LocalDateTime>>"),
    row<std::vector<PgRange<ZonedDateTime>>>(
        "&[vorn::postgres::types::PgRange<vorn::types::calendar::ZonedDateTime<_>>]",
        "Vec<vorn::postgres::types::PgRange<vorn::types::calendar::ZonedDateTime<vorn::types::calendar::"
        "UniversalZone>>>"),
};
// Adding or removing a row breaks the build until this count is changed too, which guards against
// a row lost by accident.
static_assert(std::size(kRows) == 56);

// Returns the first row that matches, or null when neither pass finds one. The pointer goes into
// the static table and is not owned by the caller. It must not be given a type declared by OID,
// since such a type equals whatever has no OID; lookup takes care of that.
const Row* lookup_rows(const PgTypeInfo& ty) {
  for (const Row& r : kRows)
    if (r.type_info() == ty) return &r;
  // Reached only when no row is an exact match. Where several rows accept the type, the earliest
  // one in the table decides.
  for (const Row& r : kRows)
    if (r.compatible(ty)) return &r;
  return nullptr;
}

const Row* lookup(const PgTypeInfo& ty) {
  // A type known only by its OID equals every row type declared by name, so it would select the
  // first such row whatever its OID. It is looked up as the built-in type of that OID instead;
  // any other OID has no row.
  if (ty.pg_type().is_declare_with_oid()) {
    // try_oid always has a value here, because a type declared by OID carries that OID as its
    // payload.
    std::optional<PgTypeInfo> builtin = PgTypeInfo::try_from_oid(*ty.try_oid());
    // OID 23 becomes the built-in int4 and finds the "i32" row. An OID that is no built-in stops
    // here, and a built-in without a row gets null from lookup_rows.
    return builtin ? lookup_rows(*builtin) : nullptr;
  }
  return lookup_rows(ty);
}

}  // namespace

// Gives the borrowed form where there is one: a bool array answers "&[bool]" here and "Vec<bool>"
// from return_type_for_id. The view refers to static text, so callers may keep it.
std::optional<std::string_view> TypeChecking<Postgres>::param_type_for_id(const PgTypeInfo& ty) {
  const Row* r = lookup(ty);
  if (!r) return std::nullopt;
  return r->param;
}

// Uses the same lookup as the parameter text, so a type has either both texts or neither.
std::optional<std::string_view> TypeChecking<Postgres>::return_type_for_id(const PgTypeInfo& ty) {
  const Row* r = lookup(ty);
  if (!r) return std::nullopt;
  return r->result;
}

// Independent of the rows: json has no row and therefore no texts, yet it still names the "json"
// feature, so a caller can tell a type that needs a feature from one that is not supported.
std::optional<std::string_view> TypeChecking<Postgres>::get_feature_gate(const PgTypeInfo& ty) {
  return ty.type_feature_gate();
}

}  // namespace vorn
