/*
 * Supplies a minimal database type, with the type, column and value structs it names, so that code
 * templated over a database can be tested without a real one. The vorn::Type, Encode, Decode and
 * JsonForm specialisations below tie those structs to the core's templates. A column's JSON goes
 * through the JSON code of its type info in both directions. The only state shared between tests
 * is a decode counter.
 */
#pragma once
// A database for the core's own tests: type descriptions named by a text whose JSON form is any
// JSON value, columns with ordinal, name and type, text-or-NULL values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorn/core/decode.h"
#include "vorn/core/describe_json.h"
#include "vorn/core/encode.h"
#include "vorn/core/parse_int.h"
#include "vorn/core/types.h"

namespace vorn::testing {

struct FakeTypeInfo {
  std::string type_name;
  json::OrderedValue form;  // the JSON form, carried as it is
  bool null = false;

  bool is_null() const { return null; }
  std::string_view name() const { return type_name; }
  // Forms compare as JSON values, members in any order.
  friend bool operator==(const FakeTypeInfo& a, const FakeTypeInfo& b) {
    // OrderedValue keeps the order of members, so both forms are dumped and reparsed as Value,
    // which makes {"a":1,"b":2} equal to {"b":2,"a":1}. The null flag takes no part in the
    // comparison.
    return a.type_name == b.type_name && json::Value::parse(a.form.dump()) == json::Value::parse(b.form.dump());
  }
};

inline FakeTypeInfo fake_type(std::string name) {
  // The form copies the name before the next line moves the name away; the two lines can't be
  // swapped.
  json::OrderedValue form = name;
  return FakeTypeInfo{std::move(name), std::move(form)};
}
inline FakeTypeInfo fake_null_type() { return FakeTypeInfo{"NULL", "Null", true}; }

struct FakeColumn {
  std::size_t ordinal;
  std::string column_name;
  FakeTypeInfo ty;
  std::string_view name() const { return column_name; }
  const FakeTypeInfo& type_info() const { return ty; }
  // Member by member, so the type is compared by FakeTypeInfo's own operator and not by the text
  // of its form.
  friend bool operator==(const FakeColumn&, const FakeColumn&) = default;
};

struct FakeValueRef {
  // An empty optional is SQL NULL, while an empty string is a value that is not NULL. The type's
  // own null flag isn't consulted.
  std::optional<std::string> text;
  FakeTypeInfo ty;
  bool is_null() const { return !text; }
  const FakeTypeInfo& type_info() const { return ty; }
};

// Parts given as void are placeholders. Value and ValueRef are the same struct, so a value
// reference here owns its text and borrows nothing.
struct FakeDb {
  static constexpr std::string_view DB_NAME = "Fake";
  static constexpr std::array<std::string_view, 1> DB_URL_SCHEMES = {"fake"};
  using Connection = void;
  using Row = void;
  using QueryResult = void;
  using Column = FakeColumn;
  using TypeInfo = FakeTypeInfo;
  using Value = FakeValueRef;
  using ValueRef = FakeValueRef;
  using Arguments = void;
  using ArgumentBuffer = std::vector<std::uint8_t>;
  using Statement = void;
};

}  // namespace vorn::testing

namespace vorn {

template <>
struct Type<std::int64_t, testing::FakeDb> {
  static testing::FakeTypeInfo type_info() { return testing::fake_type("INTEGER"); }
};
template <>
struct Type<std::string, testing::FakeDb> {
  static testing::FakeTypeInfo type_info() { return testing::fake_type("TEXT"); }
};
// Blobs accept TEXT as well.
template <>
struct Type<std::vector<std::uint8_t>, testing::FakeDb> {
  static testing::FakeTypeInfo type_info() { return testing::fake_type("BLOB"); }
  // Decided by the exact, case-sensitive type name; the JSON form is ignored.
  static bool compatible(const testing::FakeTypeInfo& ty) { return ty.type_name == "BLOB" || ty.type_name == "TEXT"; }
};

template <>
struct Decode<std::int64_t, testing::FakeDb> {
  // Counts decode calls over the whole process, failed ones included. Nothing here resets it, so a
  // test should compare it before and after or set it first.
  static inline int calls = 0;
  static Expected<std::int64_t, BoxDynError> decode(testing::FakeValueRef v) {
    ++calls;
    // NULL is handed on as the empty text, so parse_int decides what becomes of it.
    auto n = parse_int<std::int64_t>(v.text.value_or(""));
    if (!n) return unexpected(BoxDynError(n.error()));
    return *n;
  }
};

template <>
struct Encode<std::string, testing::FakeDb> {
  static Expected<IsNull, BoxDynError> encode_by_ref(const std::string& s, std::vector<std::uint8_t>& buf) {
    // Appends the bare bytes with no length or terminator: "ab" and then "c" leave the three bytes
    // abc in the buffer.
    buf.insert(buf.end(), s.begin(), s.end());
    return IsNull::No;
  }
};
template <>
struct Encode<std::string_view, testing::FakeDb> {
  static Expected<IsNull, BoxDynError> encode_by_ref(std::string_view s, std::vector<std::uint8_t>& buf) {
    buf.insert(buf.end(), s.begin(), s.end());
    return IsNull::No;
  }
};

template <>
struct JsonForm<testing::FakeTypeInfo> {
  static json::OrderedValue to_json(const testing::FakeTypeInfo& t) { return t.form; }
  static json::JsonResult<testing::FakeTypeInfo> from_json(const json::Value& v) {
    // The JSON "TEXT" gives the name TEXT, {"Custom":{"name":"mood"}} gives mood, or an empty name
    // if "name" is absent, and anything else is named by its own JSON text, so 7 becomes "7".
    std::string name = v.is_string()                                ? v.get<std::string>()
                       : v.is_object() && v.contains("Custom") ? v["Custom"].value("name", "")
                                                                : v.dump();
    // The whole JSON is kept as the form, whichever part the name came from, so to_json can write
    // it back.
    return testing::FakeTypeInfo{name, json::OrderedValue::parse(v.dump())};
  }
};

template <>
struct JsonForm<testing::FakeColumn> {
  static json::OrderedValue to_json(const testing::FakeColumn& c) {
    json::OrderedValue out = json::OrderedValue::object();
    out["ordinal"] = c.ordinal;
    out["name"] = c.column_name;
    out["type_info"] = JsonForm<testing::FakeTypeInfo>::to_json(c.ty);
    return out;
  }
  static json::JsonResult<testing::FakeColumn> from_json(const json::Value& v) {
    // The position in this list is the index i tested in the callback and the index into the
    // result's seen flags, so a change of order here must be made in the branches too.
    static constexpr std::string_view fields[] = {"ordinal", "name", "type_info"};
    testing::FakeColumn c{};
    auto seen = json::read_struct(v, "struct FakeColumn", fields, [&](std::size_t i, const json::Value& f) -> json::JsonResult<void> {
      if (i == 0) {
        auto n = json::read_usize(f);
        if (!n) return unexpected(n.error());
        c.ordinal = *n;
      } else if (i == 1) {
        auto s = json::read_string(f);
        if (!s) return unexpected(s.error());
        c.column_name = *s;
      } else {
        // This from_json has no error return, so its result is dereferenced without a check.
        c.ty = *JsonForm<testing::FakeTypeInfo>::from_json(f);
      }
      return {};
    });
    if (!seen) return unexpected(seen.error());
    // Reports the first absent field in list order: with both name and type_info absent, the error
    // names "name". The bound must equal the length of the list.
    for (std::size_t i = 0; i < 3; ++i)
      if (!(*seen)[i]) return unexpected(json::missing_field(fields[i]));
    return c;
  }
};

}  // namespace vorn
