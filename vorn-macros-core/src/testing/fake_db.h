/*
 * Lets query macro code run against an in-memory database by specialising the templates that code
 * uses for `FakeDb`. A describe comes from the function a test installs, `LiveDescribe` passes it
 * on, `TypeChecking` maps its type names to Rust types, and `JsonForm` carries columns and types
 * to JSON and back. The installed function is state shared by the whole process and stays in place
 * until it is replaced.
 */
#pragma once
// A database for tests of the query macros: type infos are names, with a small type-checking
// table ("INT8" -> i64, "TEXT" -> String/&str, "JSONB" gated behind feature "json", "VOID" void),
// and a live describe a test sets.

#include <functional>
#include <string>
#include <string_view>

#include "database/database_ext.h"
#include "database/describe_blocking.h"
#include "vorn/core/describe_json.h"
#include "vorn/core/type_checking.h"
#include "vorn/macros/quote.h"

namespace vorn::macros::testing {

// A type is nothing more than its name, so equality and each lookup below depend on that string
// alone.
struct FakeTypeInfo {
  std::string type_name;
  bool is_null() const { return false; }
  std::string_view name() const { return type_name; }
  bool is_void() const { return type_name == "VOID"; }
  bool operator==(const FakeTypeInfo&) const = default;
};

struct FakeColumn {
  std::string column_name;
  FakeTypeInfo type;
  std::string_view name() const { return column_name; }
  const FakeTypeInfo& type_info() const { return type; }
  bool operator==(const FakeColumn&) const = default;
};

struct FakeDb {
  static constexpr std::string_view DB_NAME = "FakeDB";
  using TypeInfo = FakeTypeInfo;
  using Column = FakeColumn;
};

// Leaving out `params` keeps it `nullopt`, which is distinct from a describe with an empty
// parameter list. The lengths of `columns` and `nullable` are not compared here.
inline Describe<FakeDb> describe(std::vector<FakeColumn> columns, std::vector<std::optional<bool>> nullable,
                                 std::optional<Describe<FakeDb>::Parameters> params = std::nullopt) {
  return Describe<FakeDb>{std::move(columns), std::move(params), std::move(nullable)};
}

using FakeDescribe = std::function<Result<Describe<FakeDb>>(std::string_view sql, std::string_view url)>;

// What a live describe against the fake database answers; when empty, the error of a database
// without a live driver. REQUIRES: set only while no expansion runs.
inline FakeDescribe& fake_describe() {
  // A static local of an inline function is one object across all translation units, so a test and
  // the library code see the same function.
  static FakeDescribe fn;
  return fn;
}

}  // namespace vorn::macros::testing

namespace vorn {

template <>
struct TypeChecking<macros::testing::FakeDb> {
  // The views returned point at string literals and so outlive `t`. "BAD" yields a string literal
  // without its closing quote, giving tests a type text that cannot be tokenized.
  static std::optional<std::string_view> param_type_for_id(const macros::testing::FakeTypeInfo& t) {
    if (t.type_name == "INT8") return "i64";
    if (t.type_name == "TEXT") return "&str";
    if (t.type_name == "BAD") return "\"unterminated";
    return std::nullopt;
  }
  // Differs from the parameter side: "TEXT" is the owned `String` here, and "BAD" has no mapping.
  static std::optional<std::string_view> return_type_for_id(const macros::testing::FakeTypeInfo& t) {
    if (t.type_name == "INT8") return "i64";
    if (t.type_name == "TEXT") return "String";
    return std::nullopt;
  }
  // "JSONB" has no Rust type in either lookup but does have a gate, so a type that needs a feature
  // can be told from one that is simply unknown.
  static std::optional<std::string_view> get_feature_gate(const macros::testing::FakeTypeInfo& t) {
    if (t.type_name == "JSONB") return "json";
    return std::nullopt;
  }
};

template <>
struct JsonForm<macros::testing::FakeTypeInfo> {
  // The JSON form is the bare name, such as `"INT8"`, which `from_json` reads back.
  static json::OrderedValue to_json(const macros::testing::FakeTypeInfo& t) { return t.type_name; }
  static json::JsonResult<macros::testing::FakeTypeInfo> from_json(const json::Value& v) {
    auto s = json::read_string(v);
    if (!s) return unexpected(std::move(s).error());
    return macros::testing::FakeTypeInfo{std::move(s).value()};
  }
};

template <>
struct JsonForm<macros::testing::FakeColumn> {
  static json::OrderedValue to_json(const macros::testing::FakeColumn& c) {
    json::OrderedValue out = json::OrderedValue::object();
    out["name"] = c.column_name;
    out["type_info"] = c.type.type_name;
    return out;
  }
  // Reverses `to_json`: `{"name": "id", "type_info": "INT8"}` becomes a column `id` of type INT8.
  // A value that is not an object, or lacks either key, is an error.
  static json::JsonResult<macros::testing::FakeColumn> from_json(const json::Value& v) {
    if (!v.is_object() || !v.contains("name") || !v.contains("type_info")) {
      return unexpected(json::JsonError("bad fake column"));
    }
    return macros::testing::FakeColumn{v["name"].get<std::string>(), {v["type_info"].get<std::string>()}};
  }
};

}  // namespace vorn

namespace vorn::macros::database {

template <>
struct DatabaseExt<testing::FakeDb> {
  // Only tokens are produced, so the paths show up in expansion text and are not resolved here.
  static TokenStream db_path() { return quote("vorn::fake::Fake"); }
  static TokenStream row_path() { return quote("vorn::fake::FakeRow"); }
};

template <>
struct LiveDescribe<testing::FakeDb> {
  static Result<Describe<testing::FakeDb>> describe(std::string_view sql, std::string_view url) {
    // The emptiness test comes first because calling an empty `std::function` throws.
    if (const testing::FakeDescribe& fn = testing::fake_describe()) return fn(sql, url);
    return unexpected(live_describe_unavailable(testing::FakeDb::DB_NAME));
  }
};

}  // namespace vorn::macros::database
