#pragma once
// The helper attribute `vorn(...)` and the `repr(...)` attribute of a derive's item, parsed into
// records, and the per-shape checks that refuse the keys a shape cannot use. Pure functions over
// the parsed item; every failure is a spanned error.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "derives/case_style.h"
#include "vorn/macros/error.h"
#include "vorn/macros/syntax/ast.h"

namespace vorn::macros::derives {

// Attribute paths and keys, as written by the user.
namespace keys {
inline constexpr std::string_view kVorn = "vorn";
inline constexpr std::string_view kRepr = "repr";
inline constexpr std::string_view kTransparent = "transparent";
inline constexpr std::string_view kNoPgArray = "no_pg_array";
inline constexpr std::string_view kDefault = "default";
inline constexpr std::string_view kRenameAll = "rename_all";
inline constexpr std::string_view kTypeName = "type_name";
inline constexpr std::string_view kRename = "rename";
inline constexpr std::string_view kTryFrom = "try_from";
inline constexpr std::string_view kFlatten = "flatten";
inline constexpr std::string_view kSkip = "skip";
inline constexpr std::string_view kJson = "json";
inline constexpr std::string_view kNullable = "nullable";
}  // namespace keys

// The SQL type name of `type_name = "..."`: the literal's value.
class TypeName {
 public:
  explicit TypeName(std::string value) : value_(std::move(value)) {}
  const std::string& value() const { return value_; }
  // The name as a new string literal.
  Literal get() const;

 private:
  std::string value_;
};

enum class JsonKind { Plain, Nullable };

struct VornContainerAttributes {
  bool transparent = false;
  std::optional<Ident> repr;
  std::optional<TypeName> type_name;
  std::optional<CaseStyle> rename_all;
  bool no_pg_array = false;
  bool default_ = false;  // the `default` key
};

struct VornChildAttributes {
  std::optional<std::string> rename;
  bool default_ = false;  // the `default` key
  bool flatten = false;
  std::optional<syntax::Type> try_from;
  bool skip = false;
  std::optional<JsonKind> json;
};

ParseResult<VornContainerAttributes> parse_container_attributes(const std::vector<syntax::Attribute>& attrs);
ParseResult<VornChildAttributes> parse_child_attributes(const std::vector<syntax::Attribute>& attrs);

// Each check parses the item's attributes and refuses what its shape cannot use.
ParseResult<VornContainerAttributes> check_enum_attributes(const syntax::DeriveInput& input);
ParseResult<VornContainerAttributes> check_weak_enum_attributes(const syntax::DeriveInput& input,
                                                                const std::vector<syntax::Variant>& variants);
ParseResult<VornContainerAttributes> check_strong_enum_attributes(const syntax::DeriveInput& input);
ParseResult<VornContainerAttributes> check_struct_attributes(const syntax::DeriveInput& input,
                                                             const std::vector<syntax::Field>& fields);
ParseResult<VornContainerAttributes> check_transparent_attributes(const syntax::DeriveInput& input,
                                                                  const syntax::Field& field);

}  // namespace vorn::macros::derives
