#pragma once
// Array and range type mappings: PgHasArrayType<T> names the array type of an element type, a
// std::vector<T> stands for an array of T (std::vector<uint8_t> for BYTEA), and PgRange<T> for a
// range over T. No array or range value is ever encoded or decoded.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vorn/core/calendar.h"
#include "vorn/core/database.h"
#include "vorn/core/types.h"
#include "vorn/postgres/type_info.h"
#include "vorn/postgres/types.h"

namespace vorn::postgres {

// Specialised per element type:
//   static PgTypeInfo array_type_info();
//   static bool array_compatible(const PgTypeInfo&);   // optional
template <class T>
struct PgHasArrayType;

template <class T>
concept HasArrayType = requires {
  { PgHasArrayType<T>::array_type_info() } -> std::same_as<PgTypeInfo>;
};

// The element type's own rule, else: `ty` equals the array type, `ty` on the left.
template <HasArrayType T>
bool array_compatible(const PgTypeInfo& ty) {
  if constexpr (requires { { PgHasArrayType<T>::array_compatible(ty) } -> std::same_as<bool>; })
    return PgHasArrayType<T>::array_compatible(ty);
  else
    return ty == PgHasArrayType<T>::array_type_info();
}

// Whether `ty` is a resolved type whose kind is `tag`; a declaration has no kind and is not.
inline const PgTypeInfo* resolved_kind_payload(const PgTypeInfo& ty, PgTypeKind::Tag tag) {
  const PgType& t = ty.pg_type();
  if (!t.is_builtin() && t.tag() != PgType::Tag::Custom) return nullptr;
  const PgTypeKind& kind = ty.kind();
  return kind.tag() == tag ? kind.type_payload() : nullptr;
}

// `ty` is an array whose element E accepts.
template <class E>
bool element_compatible(const PgTypeInfo& ty) {
  const PgTypeInfo* element = resolved_kind_payload(ty, PgTypeKind::Tag::Array);
  return element && vorn::compatible<E, Postgres>(*element);
}

// `ty` is a range whose subtype E accepts.
template <class E>
bool range_compatible(const PgTypeInfo& ty) {
  const PgTypeInfo* subtype = resolved_kind_payload(ty, PgTypeKind::Tag::Range);
  return subtype && vorn::compatible<E, Postgres>(*subtype);
}

template <PgType::Tag Array>
struct PgBuiltinArray {
  static PgTypeInfo array_type_info() { return PgTypeInfo(Array); }
};

// A text-element array: every array whose element the text types accept.
struct PgTextArray {
  static PgTypeInfo array_type_info() { return PgTypeInfo(PgType::Tag::TextArray); }
  static bool array_compatible(const PgTypeInfo& ty) { return element_compatible<std::string_view>(ty); }
};

// A range value over T; only its type mapping exists.
template <class T>
struct PgRange {};

template <PgType::Tag Range, class E>
struct PgRangeType {
  static PgTypeInfo type_info() { return PgTypeInfo(Range); }
  static bool compatible(const PgTypeInfo& ty) { return range_compatible<E>(ty); }
};

template <>
struct PgHasArrayType<bool> : PgBuiltinArray<PgType::Tag::BoolArray> {};
template <>
struct PgHasArrayType<std::int8_t> : PgBuiltinArray<PgType::Tag::CharArray> {};
template <>
struct PgHasArrayType<std::int16_t> : PgBuiltinArray<PgType::Tag::Int2Array> {};
template <>
struct PgHasArrayType<std::int32_t> : PgBuiltinArray<PgType::Tag::Int4Array> {};
template <>
struct PgHasArrayType<std::int64_t> : PgBuiltinArray<PgType::Tag::Int8Array> {};
template <>
struct PgHasArrayType<float> : PgBuiltinArray<PgType::Tag::Float4Array> {};
template <>
struct PgHasArrayType<double> : PgBuiltinArray<PgType::Tag::Float8Array> {};
template <>
struct PgHasArrayType<std::string_view> : PgTextArray {};
template <>
struct PgHasArrayType<std::string> : PgTextArray {};
// The byte vector is the scalar BYTEA, not an array.
template <>
struct PgHasArrayType<std::uint8_t> : PgBuiltinArray<PgType::Tag::Bytea> {};
template <>
struct PgHasArrayType<std::span<const std::uint8_t>> : PgBuiltinArray<PgType::Tag::ByteaArray> {};
template <>
struct PgHasArrayType<std::vector<std::uint8_t>> : PgBuiltinArray<PgType::Tag::ByteaArray> {};
template <>
struct PgHasArrayType<Oid> : PgBuiltinArray<PgType::Tag::OidArray> {};
template <>
struct PgHasArrayType<PgMoney> : PgBuiltinArray<PgType::Tag::MoneyArray> {};
template <>
struct PgHasArrayType<PgInterval> : PgBuiltinArray<PgType::Tag::IntervalArray> {};
template <>
struct PgHasArrayType<calendar::LocalTime> : PgBuiltinArray<PgType::Tag::TimeArray> {};
template <>
struct PgHasArrayType<calendar::LocalDate> : PgBuiltinArray<PgType::Tag::DateArray> {};
template <>
struct PgHasArrayType<calendar::LocalDateTime> : PgBuiltinArray<PgType::Tag::TimestampArray> {};
template <>
struct PgHasArrayType<calendar::ZonedDateTime> : PgBuiltinArray<PgType::Tag::TimestamptzArray> {};
template <>
struct PgHasArrayType<PgHstore> {
  static PgTypeInfo array_type_info() { return PgTypeInfo::array_of("hstore"); }
};
template <>
struct PgHasArrayType<PgRange<std::int32_t>> : PgBuiltinArray<PgType::Tag::Int4RangeArray> {};
template <>
struct PgHasArrayType<PgRange<std::int64_t>> : PgBuiltinArray<PgType::Tag::Int8RangeArray> {};
template <>
struct PgHasArrayType<PgRange<calendar::LocalDate>> : PgBuiltinArray<PgType::Tag::DateRangeArray> {};
template <>
struct PgHasArrayType<PgRange<calendar::LocalDateTime>> : PgBuiltinArray<PgType::Tag::TsRangeArray> {};
template <>
struct PgHasArrayType<PgRange<calendar::ZonedDateTime>> : PgBuiltinArray<PgType::Tag::TstzRangeArray> {};

}  // namespace vorn::postgres

namespace vorn {

// A vector of T is the array of T; text slices and byte slices are element types only.
template <class T>
  requires postgres::HasArrayType<T> && (!std::same_as<T, std::string_view>) &&
           (!std::same_as<T, std::span<const std::uint8_t>>)
struct Type<std::vector<T>, Postgres> {
  static postgres::PgTypeInfo type_info() { return postgres::PgHasArrayType<T>::array_type_info(); }
  static bool compatible(const postgres::PgTypeInfo& ty) { return postgres::array_compatible<T>(ty); }
};

template <>
struct Type<postgres::PgRange<std::int32_t>, Postgres> : postgres::PgRangeType<postgres::PgTag::Int4Range, std::int32_t> {};
template <>
struct Type<postgres::PgRange<std::int64_t>, Postgres> : postgres::PgRangeType<postgres::PgTag::Int8Range, std::int64_t> {};
template <>
struct Type<postgres::PgRange<calendar::LocalDate>, Postgres>
    : postgres::PgRangeType<postgres::PgTag::DateRange, calendar::LocalDate> {};
template <>
struct Type<postgres::PgRange<calendar::LocalDateTime>, Postgres>
    : postgres::PgRangeType<postgres::PgTag::TsRange, calendar::LocalDateTime> {};
template <>
struct Type<postgres::PgRange<calendar::ZonedDateTime>, Postgres>
    : postgres::PgRangeType<postgres::PgTag::TstzRange, calendar::ZonedDateTime> {};

}  // namespace vorn
