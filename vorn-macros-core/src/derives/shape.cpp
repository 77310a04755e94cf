#include "derives/attributes.h"
#include "derives/derives.h"

namespace vorn::macros::derives {

SpannedError item_error(const syntax::DeriveInput& input, std::string_view message) {
  return SpannedError::spanned(input.tokens, std::string(message));
}

std::string printed_name(const Ident& ident) { return ident.raw ? "r#" + ident.name : ident.name; }

DeriveResult expand_by_shape(const syntax::DeriveInput& input, const ShapeGenerators& generators) {
  VornContainerAttributes attrs = VORN_TRY(parse_container_attributes(input.attrs));
  switch (input.data) {
    case syntax::DeriveInput::Data::Union:
      return unexpected(item_error(input, kUnionsNotSupported));
    case syntax::DeriveInput::Data::Enum:
      return attrs.repr ? generators.weak_enum(input, input.variants) : generators.strong_enum(input, input.variants);
    case syntax::DeriveInput::Data::Struct:
      break;
  }
  switch (input.fields.kind) {
    case syntax::Fields::Kind::Named:
      return generators.named_struct(input, input.fields.fields);
    case syntax::Fields::Kind::Unnamed:
      if (input.fields.fields.size() != 1) return unexpected(item_error(input, kTupleStructArity));
      return generators.transparent(input, input.fields.fields[0]);
    case syntax::Fields::Kind::Unit:
      break;
  }
  return unexpected(item_error(input, kUnitStructsNotSupported));
}

}  // namespace vorn::macros::derives
