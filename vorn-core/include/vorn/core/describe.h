#pragma once
// Describe<DB>: the description of one statement (result columns, parameter types or their
// count, per-column nullability) with its JSON form for cached query data. Plain data; the
// column and type-description forms come from the drivers' JsonForm specialisations.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn/core/json_reader.h"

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

template <class DB>
json::OrderedValue Describe<DB>::to_json() const
  requires HasJsonForm<typename DB::Column> && HasJsonForm<typename DB::TypeInfo>
{
  json::OrderedValue out = json::OrderedValue::object();
  json::OrderedValue cols = json::OrderedValue::array();
  for (const Column& c : columns) cols.push_back(JsonForm<Column>::to_json(c));
  out["columns"] = std::move(cols);
  json::OrderedValue params;  // null
  if (parameters) {
    params = json::OrderedValue::object();
    if (auto* types = parameters->as_left()) {
      json::OrderedValue list = json::OrderedValue::array();
      for (const TypeInfo& t : *types) list.push_back(JsonForm<TypeInfo>::to_json(t));
      params["Left"] = std::move(list);
    } else {
      params["Right"] = *parameters->as_right();
    }
  }
  out["parameters"] = std::move(params);
  json::OrderedValue flags = json::OrderedValue::array();
  for (const auto& f : nullable) flags.push_back(f ? json::OrderedValue(*f) : json::OrderedValue());
  out["nullable"] = std::move(flags);
  return out;
}

namespace detail {
inline constexpr std::string_view kDescribeFields[] = {"columns", "parameters", "nullable"};
inline constexpr std::string_view kEitherVariants[] = {"Left", "Right"};
}  // namespace detail

template <class DB>
json::JsonResult<Describe<DB>> Describe<DB>::from_json(const json::Value& v)
  requires HasJsonForm<typename DB::Column> && HasJsonForm<typename DB::TypeInfo>
{
  using json::JsonError;
  using json::JsonResult;
  Describe d;
  auto read_field = [&d](std::size_t i, const json::Value& value) -> JsonResult<void> {
    switch (i) {
      case 0: {
        auto cols = json::read_seq(value, [](const json::Value& e) { return JsonForm<Column>::from_json(e); });
        if (!cols) return unexpected(std::move(cols).error());
        d.columns = std::move(cols).value();
        return {};
      }
      case 1: {
        if (value.is_null()) {
          d.parameters.reset();
          return {};
        }
        auto access = json::read_enum(value, detail::kEitherVariants);
        if (!access) return unexpected(std::move(access).error());
        auto payload = json::newtype_payload(*access);
        if (!payload) return unexpected(std::move(payload).error());
        if (access->variant == 0) {
          auto types =
              json::read_seq(**payload, [](const json::Value& e) { return JsonForm<TypeInfo>::from_json(e); });
          if (!types) return unexpected(std::move(types).error());
          d.parameters = Parameters::left(std::move(types).value());
        } else {
          auto count = json::read_usize(**payload);
          if (!count) return unexpected(std::move(count).error());
          d.parameters = Parameters::right(*count);
        }
        return {};
      }
      default: {
        auto flags = json::read_seq(value, json::read_optional_bool);
        if (!flags) return unexpected(std::move(flags).error());
        d.nullable = std::move(flags).value();
        return {};
      }
    }
  };
  auto seen = json::read_struct(v, "struct Describe", detail::kDescribeFields, read_field);
  if (!seen) return unexpected(std::move(seen).error());
  if (!(*seen)[0]) return unexpected(json::missing_field("columns"));
  if (!(*seen)[2]) return unexpected(json::missing_field("nullable"));
  return d;
}

}  // namespace vorn
