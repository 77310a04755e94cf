/*
 * Converts parsed JSON values to C++ types and words the error for a value of the wrong shape. The
 * scalar readers test the JSON type before taking the value, so a string is not turned into a
 * number or the reverse. read_struct runs a callback for the fields it finds and returns flags
 * saying which ones it saw. read_enum resolves a variant name to its index and passes on a pointer
 * to the payload, which newtype_payload or unit_payload then checks. The first error ends a read
 * and travels back by value in the result.
 */
#include "vorn/core/json_reader.h"

#include <fmt/format.h>

#include "vorn/core/text.h"

namespace vorn::json {

// Only the message is carried, so the position is printed as a constant zero for both line and
// column.
std::string JsonError::debug() const { return fmt::format("Error({}, line: 0, column: 0)", debug_str(message_)); }

// Describes the value that was found, for the front half of an "invalid type" message: the number
// 7 becomes "integer `7`", whether it is stored signed or unsigned. Containers are named by kind
// only, which keeps their content out of the error.
std::string unexpected_text(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Value::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Value::value_t::number_float: return fmt::format("floating point `{}`", debug_f64(v.get<double>()));
    case Value::value_t::string: return "string " + debug_str(v.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::binary: return "byte array";
    case Value::value_t::object:
    case Value::value_t::discarded: return "map";
  }
  return "map";
}

JsonError invalid_type(const Value& v, std::string_view expected) { return invalid_type_text(unexpected_text(v), expected); }

JsonError invalid_type_text(std::string_view unexpected, std::string_view expected) {
  return JsonError(fmt::format("invalid type: {}, expected {}", unexpected, expected));
}

JsonError invalid_value(std::string_view unexpected, std::string_view expected) {
  return JsonError(fmt::format("invalid value: {}, expected {}", unexpected, expected));
}

JsonError invalid_length(std::size_t len, std::string_view expected) {
  return JsonError(fmt::format("invalid length {}, expected {}", len, expected));
}

JsonError missing_field(std::string_view name) { return JsonError(fmt::format("missing field `{}`", name)); }

JsonError duplicate_field(std::string_view name) { return JsonError(fmt::format("duplicate field `{}`", name)); }

// The list of choices depends on how many there are: for a, b and c the message ends in "expected
// one of `a`, `b`, `c`", for a and b in "expected `a` or `b`".
JsonError unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  std::string list;
  if (expected.empty()) {
    list = "there are no variants";
  } else if (expected.size() == 1) {
    list = fmt::format("expected `{}`", expected[0]);
  } else if (expected.size() == 2) {
    list = fmt::format("expected `{}` or `{}`", expected[0], expected[1]);
  } else {
    list = "expected one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) list += fmt::format("{}`{}`", i ? ", " : "", expected[i]);
  }
  return JsonError(fmt::format("unknown variant `{}`, {}", name, list));
}

JsonResult<bool> read_bool(const Value& v) {
  if (!v.is_boolean()) return unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

// Null gives an empty optional; anything else must pass read_bool, so a bad value is still
// reported as "expected a boolean" with no mention of null.
JsonResult<std::optional<bool>> read_optional_bool(const Value& v) {
  if (v.is_null()) return std::optional<bool>();
  auto b = read_bool(v);
  if (!b) return unexpected(std::move(b).error());
  return std::optional<bool>(*b);
}

JsonResult<std::size_t> read_usize(const Value& v) {
  // The unsigned case goes first so that a value above INT64_MAX is not read through std::int64_t.
  if (v.is_number_unsigned()) return static_cast<std::size_t>(v.get<std::uint64_t>());
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::size_t>(i);
    // A negative integer has the right type but the wrong range, so -1 is an invalid value, while
    // a fraction or a string is an invalid type.
    return unexpected(invalid_value(fmt::format("integer `{}`", i), "usize"));
  }
  return unexpected(invalid_type(v, "usize"));
}

JsonResult<std::uint32_t> read_u32(const Value& v) {
  if (v.is_number_integer() || v.is_number_unsigned()) {
    bool negative = v.is_number_integer() && v.get<std::int64_t>() < 0;
    // 4294967295 is the largest number accepted; 4294967296 falls through to the "invalid value"
    // error, which quotes the number.
    if (!negative && v.get<std::uint64_t>() <= UINT32_MAX) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    return unexpected(invalid_value(unexpected_text(v), "u32"));
  }
  return unexpected(invalid_type(v, "u32"));
}

JsonResult<std::string> read_string(const Value& v) {
  if (!v.is_string()) return unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

JsonResult<UStr> read_ustr(const Value& v) {
  auto s = read_string(v);
  if (!s) return unexpected(std::move(s).error());
  return UStr(std::move(s).value());
}

// Objects are matched by key and arrays by position. A field absent from an object is no error
// here: its flag stays false and the caller decides what that means. On failure the callback may
// already have stored earlier fields, so the caller's target can be partly filled.
JsonResult<std::vector<bool>> read_struct(const Value& v, std::string_view name,
                                          std::span<const std::string_view> fields, FieldReader read_field) {
  std::vector<bool> seen(fields.size(), false);
  if (v.is_object()) {
    for (const auto& [key, value] : v.items()) {
      // A key that matches no name in fields passes through this loop without effect, so unknown
      // keys are ignored.
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i] != key) continue;
        if (seen[i]) return unexpected(duplicate_field(fields[i]));
        auto r = read_field(i, value);
        if (!r) return unexpected(std::move(r).error());
        seen[i] = true;
      }
    }
    return seen;
  }
  if (v.is_array()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // The index reached equals the number of elements present: three fields and two elements
      // stop at i = 2 and give "invalid length 2".
      if (i >= v.size()) {
        return unexpected(invalid_length(
            i, fmt::format("{} with {} element{}", name, fields.size(), fields.size() == 1 ? "" : "s")));
      }
      auto r = read_field(i, v[i]);
      if (!r) return unexpected(std::move(r).error());
      seen[i] = true;
    }
    // Surplus elements are noticed after the known fields were read, and the full array size is
    // reported.
    if (v.size() > fields.size()) return unexpected(invalid_length(v.size(), "fewer elements in array"));
    return seen;
  }
  return unexpected(invalid_type(v, name));
}

// Accepts "name" or an object with the single key "name". The payload of the result is null for
// the string form and otherwise points into v, so v must outlive the EnumAccess.
JsonResult<EnumAccess> read_enum(const Value& v, std::span<const std::string_view> variants) {
  const std::string* name = nullptr;
  const Value* payload = nullptr;
  if (v.is_string()) {
    name = &v.get_ref<const std::string&>();
  } else if (v.is_object()) {
    if (v.size() != 1) return unexpected(invalid_value("map", "map with a single key"));
    auto it = v.begin();
    name = &it.key();
    payload = &it.value();
  } else {
    return unexpected(invalid_type(v, "string or map"));
  }
  for (std::size_t i = 0; i < variants.size(); ++i)
    if (variants[i] == *name) return EnumAccess{i, payload};
  return unexpected(unknown_variant(*name, variants));
}

// A null pointer means the bare string form. A payload that is JSON null is a value like any other
// and is returned.
JsonResult<const Value*> newtype_payload(const EnumAccess& access) {
  if (access.payload == nullptr) return unexpected(invalid_type_text("unit variant", "newtype variant"));
  return access.payload;
}

// Both "name" and {"name": null} count as a unit variant; {"name": 1} fails with "integer `1`,
// expected unit variant".
JsonResult<void> unit_payload(const EnumAccess& access) {
  if (access.payload != nullptr && !access.payload->is_null()) return unexpected(invalid_type(*access.payload, "unit variant"));
  return {};
}

}  // namespace vorn::json
