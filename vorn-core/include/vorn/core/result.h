#pragma once
// Expected<T, E>: a value or an error, in the manner of std::expected (which g++ 12 lacks).
// VORN_TRY(expr) evaluates to the value of `expr` or returns its error from the enclosing function.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "vorn/core/bug.h"

namespace vorn {

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  Expected()
    requires std::is_default_constructible_v<T>
      : v_(std::in_place_index<0>) {}
  template <class U = T>
    requires std::is_constructible_v<T, U&&> &&
             (!std::is_same_v<std::remove_cvref_t<U>, Expected>) &&
             (!std::is_same_v<std::remove_cvref_t<U>, std::in_place_t>)
  Expected(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class G>
    requires std::is_constructible_v<E, G&&>
  Expected(Unexpected<G> u) : v_(std::in_place_index<1>, std::move(u.error)) {}
  // The value built in place from `args`, without a move of it.
  template <class... A>
    requires std::is_constructible_v<T, A&&...>
  explicit Expected(std::in_place_t, A&&... args) : v_(std::in_place_index<0>, std::forward<A>(args)...) {}

  bool has_value() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { check(); return std::get<0>(v_); }
  const T& value() const& { check(); return std::get<0>(v_); }
  T&& value() && { check(); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { check_error(); return std::get<1>(v_); }
  const E& error() const& { check_error(); return std::get<1>(v_); }
  E&& error() && { check_error(); return std::get<1>(std::move(v_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  void check() const {
    if (!has_value()) bug("value() of an Expected that holds an error");
  }
  void check_error() const {
    if (has_value()) bug("error() of an Expected that holds a value");
  }
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Expected() = default;
  template <class G>
    requires std::is_constructible_v<E, G&&>
  Expected(Unexpected<G> u) : e_(std::move(u.error)) {}

  bool has_value() const noexcept { return !e_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }
  void value() const {
    if (e_) bug("value() of an Expected that holds an error");
  }
  E& error() & { check_error(); return *e_; }
  const E& error() const& { check_error(); return *e_; }
  E&& error() && { check_error(); return std::move(*e_); }

 private:
  void check_error() const {
    if (!e_) bug("error() of an Expected that holds a value");
  }
  std::optional<E> e_;
};

}  // namespace vorn

// A GNU statement expression (g++ and clang): yields the value, or returns the error. Each use
// names its temporary apart, so uses may nest.
#define VORN_TRY(...) VORN_TRY_IMPL_(VORN_TRY_NAME_(__COUNTER__), __VA_ARGS__)
#define VORN_TRY_NAME_(n) VORN_TRY_CONCAT_(vorn_try_result_, n)
#define VORN_TRY_CONCAT_(a, b) a##b
#define VORN_TRY_IMPL_(name, ...)                          \
  ({                                                       \
    auto&& name = (__VA_ARGS__);                           \
    if (!name) return ::vorn::unexpected(std::move(name).error()); \
    std::move(name).value();                               \
  })
