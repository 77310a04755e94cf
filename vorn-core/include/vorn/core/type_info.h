#pragma once
// The TypeInfo concept of a driver's SQL type description, with its provided operations
// is_void (false) and type_compatible (equality) for descriptions that do not override them.

#include <concepts>
#include <string_view>

namespace vorn {

template <class TI>
concept TypeInfo = std::copyable<TI> && std::equality_comparable<TI> && requires(const TI& t) {
  { t.is_null() } -> std::same_as<bool>;
  { t.name() } -> std::convertible_to<std::string_view>;
};

// True only for a description that says so (PostgreSQL's VOID).
template <TypeInfo TI>
bool is_void(const TI& ty) {
  if constexpr (requires { { ty.is_void() } -> std::same_as<bool>; })
    return ty.is_void();
  else
    return false;
}

// `self` is the receiver, `other` the argument; equality unless the description overrides it.
template <TypeInfo TI>
bool type_compatible(const TI& self, const TI& other) {
  if constexpr (requires { { self.type_compatible(other) } -> std::same_as<bool>; })
    return self.type_compatible(other);
  else
    return self == other;
}

}  // namespace vorn
