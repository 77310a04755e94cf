#pragma once
// Describe<DB>: the description of one statement (result columns, parameter types or their
// count, per-column nullability) with its JSON form for cached query data. Plain data; the
// column and type-description forms come from the drivers' JsonForm specialisations. The JSON
// form's definition is in describe_json.h, instantiated once per driver in the driver's library.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn/core/json_form.h"

namespace vorn {

// One of two alternatives, Left first.
template <class L, class R>
struct Either {
  std::variant<L, R> v;

  static Either left(L l) { return Either{std::variant<L, R>(std::in_place_index<0>, std::move(l))}; }
  static Either right(R r) { return Either{std::variant<L, R>(std::in_place_index<1>, std::move(r))}; }
  bool is_left() const { return v.index() == 0; }
  const L* as_left() const { return std::get_if<0>(&v); }
  const R* as_right() const { return std::get_if<1>(&v); }
  friend bool operator==(const Either&, const Either&) = default;
};

template <class DB>
struct Describe {
  using TypeInfo = typename DB::TypeInfo;
  using Column = typename DB::Column;
  // Left: one type per placeholder in order; Right: only their number.
  using Parameters = Either<std::vector<TypeInfo>, std::size_t>;
  using ParametersView = Either<std::span<const TypeInfo>, std::size_t>;

  std::vector<Column> columns;
  std::optional<Parameters> parameters;
  std::vector<std::optional<bool>> nullable;

  std::span<const Column> get_columns() const { return columns; }

  // A borrowed view of the parameters; none when the describe did not report them.
  std::optional<ParametersView> get_parameters() const {
    if (!parameters) return std::nullopt;
    if (auto* types = parameters->as_left()) return ParametersView::left(std::span<const TypeInfo>(*types));
    return ParametersView::right(*parameters->as_right());
  }

  // The flag of column i; none past the list or where undetermined.
  std::optional<bool> get_nullable(std::size_t i) const { return i < nullable.size() ? nullable[i] : std::nullopt; }

  // {"columns":[...],"parameters":null|{"Left":[...]}|{"Right":n},"nullable":[...]}
  json::OrderedValue to_json() const
    requires HasJsonForm<typename DB::Column> && HasJsonForm<typename DB::TypeInfo>;
  static json::JsonResult<Describe> from_json(const json::Value& v)
    requires HasJsonForm<typename DB::Column> && HasJsonForm<typename DB::TypeInfo>;

  friend bool operator==(const Describe&, const Describe&) = default;
};

}  // namespace vorn
