#pragma once
// Concepts of a driver's column values (owned and borrowed), result columns, prepared
// statements and bind arguments, and into_arguments.

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vorn {

// An owned or borrowed column value: a NULL test and its type description (borrowed or a copy).
template <class V, class DB>
concept ValueOf = requires(const V& v) {
  { v.is_null() } -> std::same_as<bool>;
  { v.type_info() } -> std::convertible_to<typename DB::TypeInfo>;
};

template <class C, class DB>
concept ColumnOf = requires(const C& c) {
  { c.name() } -> std::convertible_to<std::string_view>;
  { c.type_info() } -> std::convertible_to<const typename DB::TypeInfo&>;
};

template <class S>
concept Statement = requires(const S& s) {
  { s.sql() } -> std::convertible_to<std::string_view>;
};

// Bind arguments: built empty, format_placeholder names the argument added last, reserve makes
// room for values and bytes. add(value) is a member template and is not checked here.
template <class A>
concept Arguments = std::default_initializable<A> && requires(const A& a, A& m, std::string& out) {
  a.format_placeholder(out);
  m.reserve(std::size_t{}, std::size_t{});
};

// Specialised by types that convert into a database's arguments.
template <class T, class DB>
struct IntoArguments;

// The database's own Arguments convert as themselves.
template <class DB, class T>
typename DB::Arguments into_arguments(T&& value) {
  if constexpr (std::is_same_v<std::remove_cvref_t<T>, typename DB::Arguments>)
    return std::forward<T>(value);
  else
    return IntoArguments<std::remove_cvref_t<T>, DB>::into_arguments(std::forward<T>(value));
}

}  // namespace vorn
