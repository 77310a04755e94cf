#pragma once
// The expanders of the four derives. Each takes the parsed item and returns the generated
// implementations or one spanned error; none keeps state, so all are thread-safe.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/macros/error.h"
#include "vorn/macros/syntax/ast.h"

namespace vorn::macros::derives {

using DeriveResult = ParseResult<TokenStream>;

DeriveResult expand_derive_encode(const syntax::DeriveInput& input);
DeriveResult expand_derive_decode(const syntax::DeriveInput& input);
// The SQL-type implementations alone.
DeriveResult expand_derive_type(const syntax::DeriveInput& input);
// The `Type` derive: the Encode, Decode and Type implementations, in that order.
DeriveResult expand_derive_type_encode_decode(const syntax::DeriveInput& input);
DeriveResult expand_derive_from_row(const syntax::DeriveInput& input);

// Shape errors, each placed over the whole item.
inline constexpr std::string_view kUnionsNotSupported = "unions are not supported";
inline constexpr std::string_view kUnitStructsNotSupported = "unit structs are not supported";
inline constexpr std::string_view kEnumsNotSupported = "enums are not supported";
inline constexpr std::string_view kTupleStructArity =
    "structs with zero or more than one unnamed field are not supported";

SpannedError item_error(const syntax::DeriveInput& input, std::string_view message);

// The identifier as it prints: a raw identifier keeps its `r#`.
std::string printed_name(const Ident& ident);

// The generators of one derive by item shape, as the Type, Encode and Decode derives share them.
struct ShapeGenerators {
  std::function<DeriveResult(const syntax::DeriveInput&, const std::vector<syntax::Field>&)> named_struct;
  std::function<DeriveResult(const syntax::DeriveInput&, const syntax::Field&)> transparent;
  std::function<DeriveResult(const syntax::DeriveInput&, const std::vector<syntax::Variant>&)> weak_enum;
  std::function<DeriveResult(const syntax::DeriveInput&, const std::vector<syntax::Variant>&)> strong_enum;
};

// Parses the item's attributes (an error is returned before the shape is looked at), then picks
// the generator of the item's shape: an enum with `repr` is weak, one without it strong; a tuple
// struct must have exactly one field; unit structs and unions are refused.
DeriveResult expand_by_shape(const syntax::DeriveInput& input, const ShapeGenerators& generators);

}  // namespace vorn::macros::derives
