#pragma once
// Reading records from a parsed JSON tree with the wording of a typed JSON reader
// ("missing field `x`", "invalid length 2, expected struct X with 3 elements", "unknown variant
// `x`, expected `A` or `B`", "invalid type: string \"x\", expected usize"); with the tree's
// definition, for the JsonForm<T> of json_form.h.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorn/core/json_form.h"
#include "vorn/core/result.h"
#include "vorn/core/std_error.h"
#include "vorn/core/ustr.h"

namespace vorn::json {

// How a value shows in an invalid-type error: "string \"x\"", "integer `5`", "floating point
// `1.5`", "boolean `true`", "null", "sequence", "map".
std::string unexpected_text(const Value& v);
JsonError invalid_type(const Value& v, std::string_view expected);
JsonError invalid_type_text(std::string_view unexpected, std::string_view expected);
JsonError invalid_value(std::string_view unexpected, std::string_view expected);
JsonError invalid_length(std::size_t len, std::string_view expected);
JsonError missing_field(std::string_view name);
JsonError duplicate_field(std::string_view name);
JsonError unknown_variant(std::string_view name, std::span<const std::string_view> expected);

JsonResult<bool> read_bool(const Value& v);
JsonResult<std::optional<bool>> read_optional_bool(const Value& v);
// A JSON integer from 0 to SIZE_MAX; negative numbers and numbers with a fraction are rejected.
JsonResult<std::size_t> read_usize(const Value& v);
JsonResult<std::uint32_t> read_u32(const Value& v);
JsonResult<std::string> read_string(const Value& v);
// Always a Shared UStr.
JsonResult<UStr> read_ustr(const Value& v);

// An array read element by element with `read_element`; the first failure ends the read.
template <class F>
auto read_seq(const Value& v, F&& read_element)
    -> JsonResult<std::vector<typename std::invoke_result_t<F&, const Value&>::value_type>> {
  using T = typename std::invoke_result_t<F&, const Value&>::value_type;
  if (!v.is_array()) return unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const Value& element : v) {
    auto item = read_element(element);
    if (!item) return unexpected(std::move(item).error());
    out.push_back(std::move(item).value());
  }
  return out;
}

// A borrowed callable `JsonResult<void>(std::size_t, const Value&)`: it is called where it is,
// never copied or stored, so it must outlive the call it is passed to.
class FieldReader {
 public:
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, FieldReader> &&
             std::is_invocable_r_v<JsonResult<void>, F&, std::size_t, const Value&>)
  FieldReader(F&& f)  // NOLINT(google-explicit-constructor): takes a lambda at the call
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, std::size_t i, const Value& v) -> JsonResult<void> {
          return (*static_cast<std::remove_reference_t<F>*>(object))(i, v);
        }) {}

  JsonResult<void> operator()(std::size_t i, const Value& v) const { return call_(object_, i, v); }

 private:
  void* object_;
  JsonResult<void> (*call_)(void*, std::size_t, const Value&);
};

// A record given as an object (members in any order, unknown members skipped) or as an array
// of exactly the member values in `fields` order. `read_field(i, value)` reads member i. On
// success, `seen[i]` tells which members were present; the caller reports missing ones.
// `name` is the record's name in the expectation texts ("struct Describe").
JsonResult<std::vector<bool>> read_struct(const Value& v, std::string_view name,
                                          std::span<const std::string_view> fields, FieldReader read_field);

// A tagged union: a bare string for a variant without payload, or an object with one member
// named after the variant. Gives the variant's index and its payload (null for a bare string).
struct EnumAccess {
  std::size_t variant;
  const Value* payload;
};
JsonResult<EnumAccess> read_enum(const Value& v, std::span<const std::string_view> variants);
// Payload checks of a variant: a newtype variant needs a payload; a unit variant accepts none or null.
JsonResult<const Value*> newtype_payload(const EnumAccess& access);
JsonResult<void> unit_payload(const EnumAccess& access);

}  // namespace vorn::json
