#pragma once
// The PostgreSQL side of the scalar value types: the SQL type each one names (Type<T, Postgres>)
// and accepts, the encoders the driver binds with (i16, i32, Oid, text, optional values) and the
// decoders it reads with (bool, i8, i16, String, Oid, Json). std::string_view, std::string,
// std::vector<uint8_t> and std::tuple<> stand for Rust's &str, String, Vec<u8> and ().

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vorn/core/calendar.h"
#include "vorn/core/database.h"
#include "vorn/core/decode.h"
#include "vorn/core/encode.h"
#include "vorn/core/json_reader.h"
#include "vorn/core/types.h"
#include "vorn/postgres/arguments.h"
#include "vorn/postgres/type_info.h"
#include "vorn/postgres/value.h"

namespace vorn::postgres {

// Value types that only name a PostgreSQL type; no value of them is ever held.
struct PgMoney {};
struct PgInterval {};
struct PgTimeTz {};
struct PgCube {};
struct PgPoint {};
struct PgLine {};
struct PgLSeg {};
struct PgBox {};
struct PgPath {};
struct PgPolygon {};
struct PgCircle {};
struct PgLTree {};
struct PgLQuery {};
struct PgHstore {};

using PgTag = PgType::Tag;

// A Type specialisation whose SQL type is the built-in `Own`, with the provided compatibility.
template <PgType::Tag Own>
struct PgBuiltinType {
  static PgTypeInfo type_info() { return PgTypeInfo(Own); }
};

// The text types (&str, String): TEXT, NAME, BPCHAR, VARCHAR, UNKNOWN or a type named citext.
struct PgTextType {
  static PgTypeInfo type_info() { return PgTypeInfo(PgType::Tag::Text); }
  static bool compatible(const PgTypeInfo& ty);
};

// A type declared by its name only; matches any type of that name.
template <const char* Name>
struct PgNamedType {
  static PgTypeInfo type_info() { return PgTypeInfo::with_name(UStr::from_static(Name)); }
};

namespace names {
inline constexpr char cube[] = "cube";
inline constexpr char point[] = "point";
inline constexpr char line[] = "line";
inline constexpr char lseg[] = "lseg";
inline constexpr char box[] = "box";
inline constexpr char path[] = "path";
inline constexpr char polygon[] = "polygon";
inline constexpr char circle[] = "circle";
inline constexpr char ltree[] = "ltree";
inline constexpr char lquery[] = "lquery";
inline constexpr char hstore[] = "hstore";
}  // namespace names

// Signed integer of 1 to 8 big-endian bytes (binary) or decimal text, as i64.
Expected<std::int64_t, BoxDynError> int_decode(const PgValueRef& value);

}  // namespace vorn::postgres

namespace vorn {

// Built-in type tags, for Type specialisations written inside namespace vorn.
using postgres::PgTag;

template <>
struct Type<bool, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Bool> {};
template <>
struct Type<std::int8_t, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Char> {};
template <>
struct Type<std::int16_t, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Int2> {};
template <>
struct Type<std::int32_t, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Int4> {};
template <>
struct Type<std::int64_t, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Int8> {};
template <>
struct Type<float, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Float4> {};
template <>
struct Type<double, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Float8> {};
template <>
struct Type<std::string_view, Postgres> : postgres::PgTextType {};
template <>
struct Type<std::string, Postgres> : postgres::PgTextType {};
template <>
struct Type<postgres::Oid, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Oid> {};
template <>
struct Type<std::tuple<>, Postgres> {
  static postgres::PgTypeInfo type_info() { return postgres::PgTypeInfo(postgres::PgTag::Void); }
  static bool compatible(const postgres::PgTypeInfo& ty) { return ty == postgres::PgTag::Void || ty == postgres::PgTag::Record; }
};
template <class T>
struct Type<Json<T>, Postgres> {
  static postgres::PgTypeInfo type_info() { return postgres::PgTypeInfo(postgres::PgTag::Jsonb); }
  static bool compatible(const postgres::PgTypeInfo& ty) { return ty == postgres::PgTag::Json || ty == postgres::PgTag::Jsonb; }
};
template <>
struct Type<postgres::PgMoney, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Money> {};
template <>
struct Type<postgres::PgInterval, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Interval> {};
template <>
struct Type<calendar::LocalTime, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Time> {};
template <>
struct Type<calendar::LocalDate, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Date> {};
template <>
struct Type<calendar::LocalDateTime, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Timestamp> {};
template <>
struct Type<calendar::ZonedDateTime, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Timestamptz> {};
template <>
struct Type<postgres::PgTimeTz, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Timetz> {};
template <>
struct Type<postgres::PgCube, Postgres> : postgres::PgNamedType<postgres::names::cube> {};
template <>
struct Type<postgres::PgPoint, Postgres> : postgres::PgNamedType<postgres::names::point> {};
template <>
struct Type<postgres::PgLine, Postgres> : postgres::PgNamedType<postgres::names::line> {};
template <>
struct Type<postgres::PgLSeg, Postgres> : postgres::PgNamedType<postgres::names::lseg> {};
template <>
struct Type<postgres::PgBox, Postgres> : postgres::PgNamedType<postgres::names::box> {};
template <>
struct Type<postgres::PgPath, Postgres> : postgres::PgNamedType<postgres::names::path> {};
template <>
struct Type<postgres::PgPolygon, Postgres> : postgres::PgNamedType<postgres::names::polygon> {};
template <>
struct Type<postgres::PgCircle, Postgres> : postgres::PgNamedType<postgres::names::circle> {};
template <>
struct Type<postgres::PgLTree, Postgres> : postgres::PgNamedType<postgres::names::ltree> {};
template <>
struct Type<postgres::PgLQuery, Postgres> : postgres::PgNamedType<postgres::names::lquery> {};
template <>
struct Type<postgres::PgHstore, Postgres> : postgres::PgNamedType<postgres::names::hstore> {};

// Encoders: big-endian integers, text bytes without terminator; none fails.
template <>
struct Encode<std::int16_t, Postgres> {
  static Expected<IsNull, BoxDynError> encode_by_ref(const std::int16_t& v, postgres::PgArgumentBuffer& buf);
  static std::size_t size_hint(const std::int16_t&) { return 2; }
};
template <>
struct Encode<std::int32_t, Postgres> {
  static Expected<IsNull, BoxDynError> encode_by_ref(const std::int32_t& v, postgres::PgArgumentBuffer& buf);
  static std::size_t size_hint(const std::int32_t&) { return 4; }
};
template <>
struct Encode<postgres::Oid, Postgres> {
  static Expected<IsNull, BoxDynError> encode_by_ref(const postgres::Oid& v, postgres::PgArgumentBuffer& buf);
  static std::size_t size_hint(const postgres::Oid&) { return 4; }
};
template <>
struct Encode<std::string_view, Postgres> {
  static Expected<IsNull, BoxDynError> encode_by_ref(const std::string_view& v, postgres::PgArgumentBuffer& buf);
  // The size of the text reference, not of the text.
  static std::size_t size_hint(const std::string_view&) { return 16; }
};

// An absent value is NULL and still names T's type; a present one encodes as T.
template <class T>
  requires Encodable<T, Postgres> && HasType<T, Postgres>
struct Encode<std::optional<T>, Postgres> {
  static Expected<IsNull, BoxDynError> encode_by_ref(const std::optional<T>& v, postgres::PgArgumentBuffer& buf) {
    if (!v) return IsNull::Yes;
    return vorn::encode_by_ref<Postgres>(*v, buf);
  }
  static std::optional<postgres::PgTypeInfo> produces(const std::optional<T>& v) {
    if (v) return vorn::produces<Postgres>(*v);
    return vorn::type_info<T, Postgres>();
  }
  static std::size_t size_hint(const std::optional<T>& v) { return v ? vorn::size_hint<Postgres>(*v) : 0; }
};

// Decoders; each fails on SQL NULL with UnexpectedNullError.
template <>
struct Decode<bool, Postgres> {
  static Expected<bool, BoxDynError> decode(postgres::PgValueRef value);
};
template <>
struct Decode<std::int8_t, Postgres> {
  static Expected<std::int8_t, BoxDynError> decode(postgres::PgValueRef value);
};
template <>
struct Decode<std::int16_t, Postgres> {
  static Expected<std::int16_t, BoxDynError> decode(postgres::PgValueRef value);
};
template <>
struct Decode<std::string, Postgres> {
  static Expected<std::string, BoxDynError> decode(postgres::PgValueRef value);
};
template <>
struct Decode<postgres::Oid, Postgres> {
  static Expected<postgres::Oid, BoxDynError> decode(postgres::PgValueRef value);
};

namespace postgres {
// The JSON document of a value: after the version byte (which must be 1) for binary JSONB,
// else from the first byte.
Expected<json::Value, BoxDynError> json_document(const PgValueRef& value);
}  // namespace postgres

namespace postgres {

template <class T>
struct IsVector : std::false_type {};
template <class U>
struct IsVector<std::vector<U>> : std::true_type {};

// A type that a JSON document can be read into: the JSON tree itself, a type with a JSON form,
// or a vector of such types.
template <class T>
concept JsonReadable = std::same_as<T, json::Value> || HasJsonForm<T> ||
                       (IsVector<T>::value && (std::same_as<typename T::value_type, json::Value> ||
                                               HasJsonForm<typename T::value_type>));

template <JsonReadable T>
json::JsonResult<T> read_json_value(const json::Value& v) {
  if constexpr (std::same_as<T, json::Value>)
    return v;
  else if constexpr (HasJsonForm<T>)
    return JsonForm<T>::from_json(v);
  else
    return json::read_seq(v, read_json_value<typename T::value_type>);
}

}  // namespace postgres

template <postgres::JsonReadable T>
struct Decode<Json<T>, Postgres> {
  static Expected<Json<T>, BoxDynError> decode(postgres::PgValueRef value) {
    json::Value document = VORN_TRY(postgres::json_document(value));
    if constexpr (std::same_as<T, json::Value>) {
      return Json<T>(std::move(document));
    } else {
      auto read = postgres::read_json_value<T>(document);
      if (!read) return unexpected(BoxDynError(std::move(read).error()));
      return Json<T>(std::move(read).value());
    }
  }
};

template <>
struct TypeName<postgres::Oid> {
  static std::string name() { return "vorn_postgres::types::oid::Oid"; }
};
template <>
struct TypeName<std::tuple<>> {
  static std::string name() { return "()"; }
};

}  // namespace vorn
