#pragma once
// Generic parameters that derives add to an implementation: building them, and choosing names for
// them that the user's item does not already use.

#include <set>
#include <string>
#include <string_view>

#include "vorn/macros/syntax/ast.h"

namespace vorn::macros::derives {

// The names an item's generics and field types use, by namespace. A generated parameter keeps its
// usual name unless the item uses it; then it gets the first free `name1`, `name2`, ...
class ItemNames {
 public:
  explicit ItemNames(const syntax::DeriveInput& input);

  // A type parameter name (type and const parameters share a namespace).
  Ident type_param(std::string_view wanted) const;
  // A lifetime name, without the `'`.
  Ident lifetime(std::string_view wanted) const;

 private:
  std::set<std::string> types_;
  std::set<std::string> lifetimes_;
};

// `'name`: the quote mark (joint) and the identifier.
TokenStream lifetime_tokens(const Ident& name);
syntax::GenericParam lifetime_param(const Ident& name);
syntax::GenericParam type_param(const Ident& name, TokenStream bounds);
// Appends ` + bound` to the parameter's bounds (just `bound` when it has none).
void add_bound(syntax::GenericParam& param, const TokenStream& bound);

// The three views of generics that an implementation header prints.
struct ImplHeader {
  TokenStream impl_generics;
  TokenStream type_generics;
  TokenStream where_clause;
};
ImplHeader impl_header(const syntax::Generics& impl, const syntax::Generics& type);

// A PostgreSQL record implementation (`trait_path` is `::vorn::encode::Encode` or
// `::vorn::decode::Decode`): the item's generics with `for<'lt> trait_path<'lt, Postgres>` and
// `Type<Postgres>` added to every type parameter and the lifetime `'lifetime` appended.
struct RecordGenerics {
  TokenStream lifetime;  // `'q` / `'r`, or a fresh name
  ImplHeader header;
};
RecordGenerics record_generics(const syntax::DeriveInput& input, std::string_view trait_path,
                               std::string_view bound_lifetime, std::string_view lifetime);

// An implementation that forwards to the field of a one-field tuple struct: a lifetime and
// `DB: ::vorn::Database` in front of the item's parameters, and `FIELD: trait_path<'lt, DB>`
// after its predicates.
struct ForwardingGenerics {
  TokenStream lifetime;  // `'q` / `'r`, or a fresh name
  Ident db;              // `DB`, or a fresh name
  ImplHeader header;
};
ForwardingGenerics forwarding_generics(const syntax::DeriveInput& input, const syntax::Field& field,
                                       std::string_view trait_path, std::string_view lifetime);

}  // namespace vorn::macros::derives
