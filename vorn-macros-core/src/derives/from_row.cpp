// The `FromRow` derive: building a user struct from a result row, by column name (named fields)
// or by position (tuple structs).

#include "derives/attributes.h"
#include "derives/derives.h"
#include "derives/generics.h"
#include "vorn/macros/quote.h"

namespace vorn::macros::derives {

namespace {

using syntax::DeriveInput;
using syntax::Field;

constexpr std::string_view kTryFromWithJsonNullable = "Cannot use both try from and json nullable";
constexpr std::string_view kFlattenWithJson = "Cannot use both flatten and json";

// What the implementation adds to the struct's generics: the row type `R`, and the row lifetime
// (the struct's first lifetime, else a new `'a`).
struct RowGenerics {
  TokenStream row;       // `R`
  TokenStream lifetime;  // `'a`
  syntax::Generics impl;
  TokenStream type_generics;  // the struct's own
};

// How the form names its columns: by name (`&'a str`) or by position (`usize`).
enum class ColumnKey { Name, Position };

RowGenerics row_generics(const DeriveInput& input, ColumnKey key) {
  ItemNames names(input);
  RowGenerics g;
  g.type_generics = input.generics.type_generics();
  g.impl = input.generics;
  Ident row = names.type_param("R");
  g.row = TokenStream({TokenTree(row)});
  g.impl.params.insert(g.impl.params.begin(), type_param(row, quote("::vorn::Row")));
  const syntax::GenericParam* own_lifetime = nullptr;
  for (const syntax::GenericParam& p : input.generics.params) {
    if (p.kind == syntax::GenericParam::Kind::Lifetime) {
      own_lifetime = &p;
      break;
    }
  }
  if (own_lifetime) {
    g.lifetime = own_lifetime->name;
  } else {
    Ident a = names.lifetime("a");
    g.lifetime = lifetime_tokens(a);
    g.impl.params.insert(g.impl.params.begin(), lifetime_param(a));
  }
  TokenStream index = key == ColumnKey::Name ? quote("&#a ::std::primitive::str", {{"a", g.lifetime}})
                                             : quote("::std::primitive::usize");
  g.impl.add_predicate(quote("#index: ::vorn::ColumnIndex<#row>", {{"index", index}, {"row", g.row}}));
  return g;
}

// `TYPE: Decode<'a, R::Database>` and `TYPE: Type<R::Database>`: what reading a column needs.
void add_column_predicates(RowGenerics& g, const TokenStream& ty) {
  QuoteArgs args = {{"ty", ty}, {"a", g.lifetime}, {"row", g.row}};
  g.impl.add_predicate(quote("#ty: ::vorn::decode::Decode<#a, #row::Database>", args));
  g.impl.add_predicate(quote("#ty: ::vorn::types::Type<#row::Database>", args));
}

TokenStream from_row_impl(const DeriveInput& input, const RowGenerics& g, std::string_view row_param,
                          const TokenStream& body) {
  return quote(R"(
      #[automatically_derived]
      impl #impl_generics ::vorn::FromRow<#a, #row> for #ident #ty_generics #where_clause {
          fn from_row(#row_param: &#a #row) -> ::vorn::Result<Self> {
              #body
          }
      }
  )", {{"impl_generics", g.impl.impl_generics()},
       {"a", g.lifetime},
       {"row", g.row},
       {"ident", input.ident},
       {"ty_generics", g.type_generics},
       {"where_clause", g.impl.where_clause_tokens()},
       {"row_param", make_ident(row_param)},
       {"body", body}});
}

// --- Named form: one field as the model sees it.

struct FieldModel {
  const Field* field;
  VornChildAttributes attrs;
  Literal column;  // the column name
};

// The column of a field: its `rename` as written, else its name without `r#`, converted by the
// struct's `rename_all`.
Literal column_name(const Field& field, const VornChildAttributes& attrs, const VornContainerAttributes& container) {
  if (attrs.rename) return make_string_literal(*attrs.rename);
  const std::string& name = field.ident->name;
  return make_string_literal(container.rename_all ? rename_all(name, *container.rename_all) : name);
}

// A converted JSON value can never be absent, so the nullable form has nothing to convert.
ParseResult<void> refuse_try_from_with_json_nullable(const FieldModel& m) {
  if (!m.attrs.skip && m.attrs.try_from && m.attrs.json == JsonKind::Nullable) {
    return unexpected(SpannedError::spanned(m.field->tokens, std::string(kTryFromWithJsonNullable)));
  }
  return {};
}

// A flattened field reads a whole record, not one JSON column (the attribute parser already
// refuses the pair; this guards the generator).
ParseResult<void> refuse_flatten_with_json(const FieldModel& m) {
  if (!m.attrs.skip && m.attrs.flatten && m.attrs.json) {
    return unexpected(SpannedError::spanned(m.field->tokens, std::string(kFlattenWithJson)));
  }
  return {};
}

// `<TYPE as TryFrom<TARGET>>::try_from(value)` with the failure as a column-decode error.
TokenStream convert(const FieldModel& m, const TokenStream& value) {
  return quote(R"(
      <#ty as ::std::convert::TryFrom::<#target>>::try_from(#value).map_err(|e| {
          #[allow(unreachable_code)]
          ::vorn::Error::ColumnDecode { index: #column.to_string(), source: vorn::__spec_error!(e), }
      })
  )", {{"ty", m.field->ty.tokens}, {"target", m.attrs.try_from->tokens}, {"value", value}, {"column", m.column}});
}

// The expression that reads the field, with the predicates it needs added to `g`.
TokenStream value_expr(const FieldModel& m, RowGenerics& g) {
  const TokenStream& ty = m.field->ty.tokens;
  QuoteArgs base = {{"ty", ty}, {"a", g.lifetime}, {"row", g.row}, {"column", m.column}};
  if (m.attrs.flatten) {
    TokenStream target = m.attrs.try_from ? m.attrs.try_from->tokens : ty;
    g.impl.add_predicate(quote("#target: ::vorn::FromRow<#a, #row>", {{"target", target}, {"a", g.lifetime}, {"row", g.row}}));
    TokenStream read = quote("<#target as ::vorn::FromRow<#a, #row>>::from_row(__row)",
                             {{"target", target}, {"a", g.lifetime}, {"row", g.row}});
    if (!m.attrs.try_from) return read;
    return quote("#read.and_then(|v| { #convert })", {{"read", read}, {"convert", convert(m, quote("v"))}});
  }
  if (m.attrs.try_from) {
    const TokenStream& target = m.attrs.try_from->tokens;
    if (m.attrs.json) {
      add_column_predicates(g, quote("::vorn::types::Json<#target>", {{"target", target}}));
      return quote("__row.try_get::<::vorn::types::Json<_>, _>(#column).and_then(|v| { #convert })",
                   {{"column", m.column}, {"convert", convert(m, quote("v.0"))}});
    }
    add_column_predicates(g, target);
    return quote("__row.try_get(#column).and_then(|v| { #convert })",
                 {{"column", m.column}, {"convert", convert(m, quote("v"))}});
  }
  if (m.attrs.json == JsonKind::Plain) {
    add_column_predicates(g, quote("::vorn::types::Json<#ty>", base));
    return quote("__row.try_get::<::vorn::types::Json<_>, _>(#column).map(|x| x.0)", base);
  }
  if (m.attrs.json == JsonKind::Nullable) {
    add_column_predicates(g, quote("::core::option::Option<::vorn::types::Json<#ty>>", base));
    return quote("__row.try_get::<::core::option::Option<::vorn::types::Json<_>>, _>(#column).map(|x| x.and_then(|y| y.0))",
                 base);
  }
  add_column_predicates(g, ty);
  return quote("__row.try_get(#column)", base);
}

// `let FIELD: TYPE = ...;`, falling back on a missing column when a `default` asks for it.
TokenStream read_statement(const FieldModel& m, const VornContainerAttributes& container, RowGenerics& g) {
  QuoteArgs names = {{"field", *m.field->ident}, {"ty", m.field->ty.tokens}};
  if (m.attrs.skip) return quote("let #field: #ty = Default::default();", names);
  TokenStream expr = value_expr(m, g);
  TokenStream fallback;
  if (m.attrs.default_) {
    fallback = quote("Default::default()");
  } else if (container.default_) {
    fallback = quote("__default.#field", names);
  } else {
    return quote("let #field: #ty = #expr?;", {{"field", *m.field->ident}, {"ty", m.field->ty.tokens}, {"expr", expr}});
  }
  return quote(R"(
      let #field: #ty = #expr.or_else(|e| match e {
          ::vorn::Error::ColumnNotFound(_) => { ::std::result::Result::Ok(#fallback) },
          e => ::std::result::Result::Err(e)
      })?;
  )", {{"field", *m.field->ident}, {"ty", m.field->ty.tokens}, {"expr", expr}, {"fallback", fallback}});
}

DeriveResult expand_derive_from_row_struct(const DeriveInput& input, const std::vector<Field>& fields) {
  VornContainerAttributes container = VORN_TRY(parse_container_attributes(input.attrs));
  std::vector<FieldModel> models;
  for (const Field& f : fields) {
    VornChildAttributes attrs = VORN_TRY(parse_child_attributes(f.attrs));
    models.push_back({&f, attrs, column_name(f, attrs, container)});
    VORN_TRY(refuse_try_from_with_json_nullable(models.back()));
    VORN_TRY(refuse_flatten_with_json(models.back()));
  }

  RowGenerics g = row_generics(input, ColumnKey::Name);
  TokenStream default_instance;
  if (container.default_) {
    g.impl.add_predicate(quote("#ident #ty_generics: ::std::default::Default",
                               {{"ident", input.ident}, {"ty_generics", g.type_generics}}));
    default_instance = quote("let __default = #ident::default();", {{"ident", input.ident}});
  }
  std::vector<TokenStream> reads, names;
  for (const FieldModel& m : models) {
    reads.push_back(read_statement(m, container, g));
    names.push_back(TokenStream({TokenTree(*m.field->ident)}));
  }
  TokenStream body = quote("#default_instance #(#reads)* ::std::result::Result::Ok(#ident { #(#names),* })",
                           {{"default_instance", default_instance}, {"reads", reads}, {"ident", input.ident}, {"names", names}});
  return from_row_impl(input, g, "__row", body);
}

// Tuple form: the fields from the columns at positions 0, 1, ...; no attribute is read.
DeriveResult expand_derive_from_row_struct_unnamed(const DeriveInput& input, const std::vector<Field>& fields) {
  RowGenerics g = row_generics(input, ColumnKey::Position);
  std::vector<TokenStream> values;
  for (size_t i = 0; i < fields.size(); ++i) {
    add_column_predicates(g, fields[i].ty.tokens);
    values.push_back(quote("row.try_get(#index)?", {{"index", make_int_literal(i, "usize")}}));
  }
  TokenStream body = quote("::std::result::Result::Ok(#ident(#(#values),*))", {{"ident", input.ident}, {"values", values}});
  return from_row_impl(input, g, "row", body);
}

}  // namespace

DeriveResult expand_derive_from_row(const DeriveInput& input) {
  switch (input.data) {
    case syntax::DeriveInput::Data::Enum:
      return unexpected(item_error(input, kEnumsNotSupported));
    case syntax::DeriveInput::Data::Union:
      return unexpected(item_error(input, kUnionsNotSupported));
    case syntax::DeriveInput::Data::Struct:
      break;
  }
  switch (input.fields.kind) {
    case syntax::Fields::Kind::Named:
      return expand_derive_from_row_struct(input, input.fields.fields);
    case syntax::Fields::Kind::Unnamed:
      return expand_derive_from_row_struct_unnamed(input, input.fields.fields);
    case syntax::Fields::Kind::Unit:
      break;
  }
  return unexpected(item_error(input, kUnitStructsNotSupported));
}

}  // namespace vorn::macros::derives
