#pragma once
// The catalog queries of type resolution and nullability. The statement cache keys them by their
// exact text, trailing blanks included.

#include <string_view>

namespace vorn::postgres::catalog {

inline constexpr std::string_view kTypeQuery =
    "SELECT oid::regtype::text, typtype, typcategory, typrelid, typelem, typbasetype FROM pg_catalog.pg_type WHERE "
    "oid = $1";
inline constexpr std::string_view kRangeQuery =
    "\nSELECT rngsubtype\nFROM pg_catalog.pg_range\nWHERE rngtypid = $1\n                ";
inline constexpr std::string_view kEnumQuery =
    "\nSELECT enumlabel\nFROM pg_catalog.pg_enum\nWHERE enumtypid = $1\nORDER BY enumsortorder\n            ";
inline constexpr std::string_view kCompositeQuery =
    "\nSELECT attname, atttypid\nFROM pg_catalog.pg_attribute\nWHERE attrelid = $1\nAND NOT attisdropped\nAND attnum > "
    "0\nORDER BY attnum\n                ";
inline constexpr std::string_view kTypeIdByNameQuery = "SELECT $1::regtype::oid";
inline constexpr std::string_view kArrayTypeIdQuery =
    "SELECT oid, typarray FROM pg_catalog.pg_type WHERE oid = $1::regtype::oid";

// Every attribute of the tables in $1, an array of OIDs in its text form ("{16385,16390}").
inline constexpr std::string_view kTableColumnsQuery =
    "SELECT attrelid, attnum, attnotnull FROM pg_catalog.pg_attribute WHERE attrelid = ANY ($1::text::oid[])";

}  // namespace vorn::postgres::catalog
