/*
 * Writes a statement description as an object with three keys and reads it back, handing each
 * column and type to the driver's JsonForm. Writing cannot report failure, while reading stops at
 * the first error and returns it in place of a description. Reading fills a local object through a
 * callback that is given a field's index, then checks which fields were seen. The key and variant
 * names sit in two tables whose order the reading code relies on.
 */
#pragma once
// The JSON form of Describe<DB>. Each driver's library instantiates it once for its database;
// other databases (tests) include this header to instantiate it where they use it.

#include <cstddef>
#include <string_view>
#include <utility>

#include "vorn/core/describe.h"
#include "vorn/core/json_reader.h"

namespace vorn {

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
    // An empty type list still writes {"Left":[]}, which stays distinct from null (parameters not
    // reported) and from {"Right":0}.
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
  // Undetermined flags become null so that positions still match the columns: true, none, false
  // gives [true,null,false].
  for (const auto& f : nullable) flags.push_back(f ? json::OrderedValue(*f) : json::OrderedValue());
  out["nullable"] = std::move(flags);
  return out;
}

namespace detail {
// Positions here are the case numbers in read_field and the indexes into seen, so reordering the
// names means changing both.
inline constexpr std::string_view kDescribeFields[] = {"columns", "parameters", "nullable"};
// Left must stay first, because from_json takes variant 0 as the type list and the other as the
// count.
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
  // d is complete only after this call and both checks below succeed.
  auto seen = json::read_struct(v, "struct Describe", detail::kDescribeFields, read_field);
  if (!seen) return unexpected(std::move(seen).error());
  // Only indexes 0 and 2 are checked: an absent "parameters" is accepted and leaves none, the same
  // result as an explicit null.
  if (!(*seen)[0]) return unexpected(json::missing_field("columns"));
  if (!(*seen)[2]) return unexpected(json::missing_field("nullable"));
  return d;
}

}  // namespace vorn
