#pragma once
// Encode<T, DB>: how a value writes itself into the database's argument buffer, with the provided
// operations encode, produces (none) and size_hint (the size of the value object).

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

#include "vorn/core/result.h"
#include "vorn/core/std_error.h"

namespace vorn {

// The result of encoding one value: bytes written, or SQL NULL with nothing written.
enum class IsNull { No, Yes };

// Specialised per value type and database:
//   static Expected<IsNull, BoxDynError> encode_by_ref(const T&, typename DB::ArgumentBuffer&);
//   static std::optional<typename DB::TypeInfo> produces(const T&);   // optional
//   static std::size_t size_hint(const T&);                           // optional
template <class T, class DB>
struct Encode;

template <class T, class DB>
concept Encodable = requires(const std::remove_cvref_t<T>& v, typename DB::ArgumentBuffer& buf) {
  { Encode<std::remove_cvref_t<T>, DB>::encode_by_ref(v, buf) } -> std::same_as<Expected<IsNull, BoxDynError>>;
};

template <class DB, class T>
  requires Encodable<T, DB>
Expected<IsNull, BoxDynError> encode_by_ref(const T& value, typename DB::ArgumentBuffer& buf) {
  return Encode<std::remove_cvref_t<T>, DB>::encode_by_ref(value, buf);
}

// Takes the value over, encodes it by reference and releases it.
template <class DB, class T>
  requires Encodable<T, DB>
Expected<IsNull, BoxDynError> encode(T&& value, typename DB::ArgumentBuffer& buf) {
  std::remove_cvref_t<T> owned(std::forward<T>(value));
  return Encode<std::remove_cvref_t<T>, DB>::encode_by_ref(owned, buf);
}

// The SQL type that this value is sent as when it depends on the value; none by default.
template <class DB, class T>
  requires Encodable<T, DB>
std::optional<typename DB::TypeInfo> produces(const T& value) {
  using E = Encode<std::remove_cvref_t<T>, DB>;
  if constexpr (requires { E::produces(value); })
    return E::produces(value);
  else
    return std::nullopt;
}

// The in-memory size of the value object by default, not of the data it refers to.
template <class DB, class T>
  requires Encodable<T, DB>
std::size_t size_hint(const T& value) {
  using E = Encode<std::remove_cvref_t<T>, DB>;
  if constexpr (requires { { E::size_hint(value) } -> std::convertible_to<std::size_t>; })
    return E::size_hint(value);
  else
    return sizeof(std::remove_cvref_t<T>);
}

}  // namespace vorn
