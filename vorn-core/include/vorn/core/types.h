#pragma once
// Type<T, DB>: how a value type names its SQL type and which SQL types it accepts; TypeName<T>:
// the Rust path of the type a value type stands for; the Json wrapper; mismatched_types.
// Value types specialise Type (and TypeName); references share their referent's answers and
// std::optional<T> accepts NULL types besides T's.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "vorn/core/std_error.h"
#include "vorn/core/type_info.h"

namespace vorn {

// Specialised per value type and database:
//   static typename DB::TypeInfo type_info();
//   static bool compatible(const typename DB::TypeInfo&);   // optional
template <class T, class DB>
struct Type;

template <class T, class DB>
concept HasType = requires {
  { Type<std::remove_cvref_t<T>, DB>::type_info() } -> std::same_as<typename DB::TypeInfo>;
};

template <class T, class DB>
  requires HasType<T, DB>
typename DB::TypeInfo type_info() {
  return Type<std::remove_cvref_t<T>, DB>::type_info();
}

// The specialisation's own rule, else: the own description's type_compatible with `ty`.
template <class T, class DB>
  requires HasType<T, DB>
bool compatible(const typename DB::TypeInfo& ty) {
  using U = std::remove_cvref_t<T>;
  if constexpr (requires { { Type<U, DB>::compatible(ty) } -> std::same_as<bool>; }) {
    return Type<U, DB>::compatible(ty);
  } else {
    const typename DB::TypeInfo own = Type<U, DB>::type_info();
    return type_compatible(own, ty);
  }
}

template <class T, class DB>
  requires HasType<T, DB>
struct Type<std::optional<T>, DB> {
  static typename DB::TypeInfo type_info() { return vorn::type_info<T, DB>(); }
  // Any NULL type; otherwise what T accepts (T is not asked when the first test holds).
  static bool compatible(const typename DB::TypeInfo& ty) { return ty.is_null() || vorn::compatible<T, DB>(ty); }
};

// The full Rust path of the type that T stands for ("i64", "alloc::string::String").
template <class T>
struct TypeName;

#define VORN_RUST_TYPE_NAME(cpp, rust) \
  template <>                          \
  struct TypeName<cpp> {               \
    static std::string name() { return rust; } \
  }
VORN_RUST_TYPE_NAME(bool, "bool");
VORN_RUST_TYPE_NAME(std::int8_t, "i8");
VORN_RUST_TYPE_NAME(std::int16_t, "i16");
VORN_RUST_TYPE_NAME(std::int32_t, "i32");
VORN_RUST_TYPE_NAME(std::int64_t, "i64");
VORN_RUST_TYPE_NAME(std::uint8_t, "u8");
VORN_RUST_TYPE_NAME(std::uint16_t, "u16");
VORN_RUST_TYPE_NAME(std::uint32_t, "u32");
VORN_RUST_TYPE_NAME(std::uint64_t, "u64");
VORN_RUST_TYPE_NAME(float, "f32");
VORN_RUST_TYPE_NAME(double, "f64");
VORN_RUST_TYPE_NAME(std::string, "alloc::string::String");
VORN_RUST_TYPE_NAME(std::string_view, "&str");
VORN_RUST_TYPE_NAME(std::vector<std::uint8_t>, "alloc::vec::Vec<u8>");
VORN_RUST_TYPE_NAME(std::span<const std::uint8_t>, "&[u8]");
#undef VORN_RUST_TYPE_NAME

template <class T>
struct TypeName<std::optional<T>> {
  static std::string name() { return "core::option::Option<" + TypeName<T>::name() + ">"; }
};

// Marks a value as stored in JSON form; holds exactly the value it was built from.
template <class T>
struct Json {
  T value;
  explicit Json(T v) : value(std::move(v)) {}
};

template <class T>
struct TypeName<Json<T>> {
  static std::string name() { return "vorn_core::types::json::Json<" + TypeName<T>::name() + ">"; }
};

// "mismatched types; Rust type `T` (as SQL type `own`) is not compatible with SQL type `ty`".
template <class DB, class T>
  requires HasType<T, DB>
BoxDynError mismatched_types(const typename DB::TypeInfo& ty) {
  std::string rust = TypeName<std::remove_cvref_t<T>>::name();
  std::string own(vorn::type_info<T, DB>().name());
  std::string actual(ty.name());
  return BoxDynError(fmt::format(
      "mismatched types; Rust type `{}` (as SQL type `{}`) is not compatible with SQL type `{}`", rust, own,
      actual));
}

}  // namespace vorn
