#pragma once
// Decode<T, DB>: how a value reads itself from the database's borrowed column value; decoding
// into std::optional<T> gives none for SQL NULL without asking T.

#include <optional>
#include <utility>

#include "vorn/core/result.h"
#include "vorn/core/std_error.h"

namespace vorn {

// Specialised per value type and database:
//   static Expected<T, BoxDynError> decode(typename DB::ValueRef value);
template <class T, class DB>
struct Decode;

template <class T, class DB>
concept Decodable = requires(typename DB::ValueRef value) {
  { Decode<T, DB>::decode(std::move(value)) } -> std::same_as<Expected<T, BoxDynError>>;
};

// The value object is consumed; the bytes it refers to stay owned by the row.
template <class T, class DB>
  requires Decodable<T, DB>
Expected<T, BoxDynError> decode(typename DB::ValueRef value) {
  return Decode<T, DB>::decode(std::move(value));
}

template <class T, class DB>
  requires Decodable<T, DB>
struct Decode<std::optional<T>, DB> {
  static Expected<std::optional<T>, BoxDynError> decode(typename DB::ValueRef value) {
    if (value.is_null()) return std::optional<T>();
    auto inner = Decode<T, DB>::decode(std::move(value));
    if (!inner) return unexpected(std::move(inner).error());
    return std::optional<T>(std::move(inner).value());
  }
};

}  // namespace vorn
