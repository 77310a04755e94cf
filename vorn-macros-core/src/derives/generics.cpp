#include "derives/generics.h"

#include <fmt/format.h>

#include "vorn/macros/quote.h"

namespace vorn::macros::derives {

namespace {

void collect(const TokenStream& tokens, std::set<std::string>& types, std::set<std::string>& lifetimes) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TokenTree& t = tokens[i];
    if (const Group* g = t.group()) {
      collect(g->tokens(), types, lifetimes);
    } else if (t.is_punct('\'') && i + 1 < tokens.size() && tokens[i + 1].ident()) {
      lifetimes.insert(tokens[i + 1].ident()->name);
      ++i;
    } else if (const Ident* id = t.ident()) {
      types.insert(id->name);
    }
  }
}

Ident fresh(const std::set<std::string>& used, std::string_view wanted) {
  std::string name(wanted);
  for (unsigned n = 1; used.count(name) != 0; ++n) name = fmt::format("{}{}", wanted, n);
  return make_ident(name);
}

}  // namespace

ItemNames::ItemNames(const syntax::DeriveInput& input) {
  for (const syntax::GenericParam& p : input.generics.params) {
    collect(p.name, types_, lifetimes_);
    collect(p.bounds, types_, lifetimes_);
    collect(p.const_type, types_, lifetimes_);
    if (p.default_value) collect(*p.default_value, types_, lifetimes_);
  }
  if (input.generics.where_clause) {
    for (const TokenStream& pred : input.generics.where_clause->predicates) collect(pred, types_, lifetimes_);
  }
  for (const syntax::Field& f : input.fields.fields) collect(f.ty.tokens, types_, lifetimes_);
  for (const syntax::Variant& v : input.variants) {
    for (const syntax::Field& f : v.fields.fields) collect(f.ty.tokens, types_, lifetimes_);
  }
}

Ident ItemNames::type_param(std::string_view wanted) const { return fresh(types_, wanted); }
Ident ItemNames::lifetime(std::string_view wanted) const { return fresh(lifetimes_, wanted); }

TokenStream lifetime_tokens(const Ident& name) {
  TokenStream out;
  out.push(Punct{'\'', Spacing::Joint, name.span});
  out.push(name);
  return out;
}

syntax::GenericParam lifetime_param(const Ident& name) {
  syntax::GenericParam p;
  p.kind = syntax::GenericParam::Kind::Lifetime;
  p.name = lifetime_tokens(name);
  p.ident = name;
  return p;
}

syntax::GenericParam type_param(const Ident& name, TokenStream bounds) {
  syntax::GenericParam p;
  p.kind = syntax::GenericParam::Kind::Type;
  p.name = TokenStream({TokenTree(name)});
  p.ident = name;
  p.bounds = std::move(bounds);
  return p;
}

void add_bound(syntax::GenericParam& param, const TokenStream& bound) {
  bool ends_with_plus = !param.bounds.empty() && param.bounds[param.bounds.size() - 1].is_punct('+');
  if (!param.bounds.empty() && !ends_with_plus) param.bounds.append(make_puncts("+"));
  param.bounds.append(bound);
}

ImplHeader impl_header(const syntax::Generics& impl, const syntax::Generics& type) {
  return {impl.impl_generics(), type.type_generics(), impl.where_clause_tokens()};
}

RecordGenerics record_generics(const syntax::DeriveInput& input, std::string_view trait_path,
                               std::string_view bound_lifetime, std::string_view lifetime) {
  ItemNames names(input);
  TokenStream bound_lt = lifetime_tokens(names.lifetime(bound_lifetime));
  Ident lt = names.lifetime(lifetime);
  TokenStream trait = quote(trait_path);
  syntax::Generics generics = input.generics;
  for (syntax::GenericParam& p : generics.params) {
    if (p.kind != syntax::GenericParam::Kind::Type) continue;
    add_bound(p, quote("for<#lt> #trait<#lt, ::vorn::Postgres>", {{"lt", bound_lt}, {"trait", trait}}));
    add_bound(p, quote("::vorn::types::Type<::vorn::Postgres>"));
  }
  generics.params.push_back(lifetime_param(lt));
  return {lifetime_tokens(lt), impl_header(generics, input.generics)};
}

ForwardingGenerics forwarding_generics(const syntax::DeriveInput& input, const syntax::Field& field,
                                       std::string_view trait_path, std::string_view lifetime) {
  ItemNames names(input);
  Ident lt = names.lifetime(lifetime);
  Ident db = names.type_param("DB");
  syntax::Generics generics = input.generics;
  generics.params.insert(generics.params.begin(), type_param(db, quote("::vorn::Database")));
  generics.params.insert(generics.params.begin(), lifetime_param(lt));
  generics.add_predicate(quote("#ty: #trait<#lt, #db>", {{"ty", field.ty.tokens},
                                                         {"trait", quote(trait_path)},
                                                         {"lt", lifetime_tokens(lt)},
                                                         {"db", db}}));
  return {lifetime_tokens(lt), db, impl_header(generics, input.generics)};
}

}  // namespace vorn::macros::derives
