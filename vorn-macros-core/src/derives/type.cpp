// The `Type` derive: the SQL type of a user type, and for PostgreSQL its array type.

#include "derives/attributes.h"
#include "derives/derives.h"
#include "derives/generics.h"
#include "vorn/macros/quote.h"

namespace vorn::macros::derives {

namespace {

using syntax::DeriveInput;
using syntax::Field;
using syntax::Variant;

constexpr std::string_view kGenericEnumsNotSupported = "generic enums are not supported";

// NAME: the `type_name` key's text, else the identifier as written.
Literal sql_type_name(const Ident& ident, const std::optional<TypeName>& type_name) {
  return type_name ? type_name->get() : make_string_literal(printed_name(ident));
}

// The item's own generics for the forms that name a PostgreSQL type by name. An item without
// generic parameters prints none of them (its where clause included), so that the output is the
// plain pattern.
ImplHeader own_generics(const DeriveInput& input) {
  if (input.generics.params.empty()) return {};
  return impl_header(input.generics, input.generics);
}

// The enum forms name the enum without generic arguments (as the Encode and Decode derives do),
// which cannot compile for a generic enum: refuse it with one clear error instead.
ParseResult<void> refuse_generic_enum(const DeriveInput& input) {
  if (!input.generics.params.empty()) return unexpected(item_error(input, kGenericEnumsNotSupported));
  return {};
}

TokenStream postgres_named_type(const DeriveInput& input, const ImplHeader& g, const Literal& name,
                                bool with_array) {
  QuoteArgs args = {{"impl_generics", g.impl_generics},
                    {"ident", input.ident},
                    {"ty_generics", g.type_generics},
                    {"where_clause", g.where_clause},
                    {"name", name}};
  TokenStream out = quote(R"(
      #[automatically_derived]
      impl #impl_generics ::vorn::Type< ::vorn::Postgres > for #ident #ty_generics #where_clause {
          fn type_info() -> ::vorn::postgres::PgTypeInfo {
              ::vorn::postgres::PgTypeInfo::with_name(#name)
          }
      }
  )", args);
  if (with_array) {
    out.append(quote(R"(
        #[automatically_derived]
        impl #impl_generics ::vorn::postgres::PgHasArrayType for #ident #ty_generics #where_clause {
            fn array_type_info() -> ::vorn::postgres::PgTypeInfo {
                ::vorn::postgres::PgTypeInfo::array_of(#name)
            }
        }
    )", args));
  }
  return out;
}

DeriveResult expand_derive_has_sql_type_struct(const DeriveInput& input, const std::vector<Field>& fields) {
  VornContainerAttributes attrs = VORN_TRY(check_struct_attributes(input, fields));
  return postgres_named_type(input, own_generics(input), sql_type_name(input.ident, attrs.type_name),
                             !attrs.no_pg_array);
}

DeriveResult expand_derive_has_sql_type_weak_enum(const DeriveInput& input, const std::vector<Variant>& variants) {
  VornContainerAttributes attrs = VORN_TRY(check_weak_enum_attributes(input, variants));
  VORN_TRY(refuse_generic_enum(input));
  QuoteArgs args = {{"ident", input.ident}, {"repr", *attrs.repr}};
  TokenStream out = quote(R"(
      #[automatically_derived]
      impl<DB: ::vorn::Database> ::vorn::Type<DB> for #ident where #repr: ::vorn::Type<DB>, {
          fn type_info() -> DB::TypeInfo {
              <#repr as ::vorn::Type<DB>>::type_info()
          }
          fn compatible(ty: &DB::TypeInfo) -> bool {
              <#repr as ::vorn::Type<DB>>::compatible(ty)
          }
      }
  )", args);
  if (!attrs.no_pg_array) {
    out.append(quote(R"(
        #[automatically_derived]
        impl ::vorn::postgres::PgHasArrayType for #ident {
            fn array_type_info() -> ::vorn::postgres::PgTypeInfo {
                <#repr as ::vorn::postgres::PgHasArrayType>::array_type_info()
            }
        }
    )", args));
  }
  return out;
}

DeriveResult expand_derive_has_sql_type_strong_enum(const DeriveInput& input) {
  VornContainerAttributes attrs = VORN_TRY(check_strong_enum_attributes(input));
  VORN_TRY(refuse_generic_enum(input));
  TokenStream out = postgres_named_type(input, {}, sql_type_name(input.ident, attrs.type_name), !attrs.no_pg_array);
  out.append(quote(R"(
      #[automatically_derived]
      impl vorn::Type< ::vorn::Sqlite > for #ident {
          fn type_info() -> ::vorn::sqlite::SqliteTypeInfo {
              < ::std::primitive::str as ::vorn::Type<vorn::Sqlite>>::type_info()
          }
          fn compatible(ty: & ::vorn::sqlite::SqliteTypeInfo) -> ::std::primitive::bool {
              <& ::std::primitive::str as ::vorn::types::Type<vorn::sqlite::Sqlite>>::compatible(ty)
          }
      }
  )", {{"ident", input.ident}}));
  return out;
}

// `transparent`: the field's SQL type in any database, and its array type.
TokenStream transparent_wrapper(const DeriveInput& input, const Field& field, bool with_array) {
  Ident db = ItemNames(input).type_param("DB");
  syntax::Generics generics = input.generics;
  generics.params.insert(generics.params.begin(), type_param(db, quote("::vorn::Database")));
  generics.add_predicate(quote("#ty: ::vorn::Type<#db>", {{"ty", field.ty.tokens}, {"db", db}}));
  ImplHeader g = impl_header(generics, input.generics);
  TokenStream out = quote(R"(
      #[automatically_derived]
      impl #impl_generics ::vorn::Type<#db> for #ident #ty_generics #where_clause {
          fn type_info() -> #db::TypeInfo {
              <#ty as ::vorn::Type<#db>>::type_info()
          }
          fn compatible(ty: &#db::TypeInfo) -> ::std::primitive::bool {
              <#ty as ::vorn::Type<#db>>::compatible(ty)
          }
      }
  )", {{"impl_generics", g.impl_generics},
       {"ident", input.ident},
       {"ty_generics", g.type_generics},
       {"where_clause", g.where_clause},
       {"ty", field.ty.tokens},
       {"db", db}});
  if (with_array) {
    syntax::Generics array_generics = input.generics;
    array_generics.add_predicate(quote("#ty: ::vorn::postgres::PgHasArrayType", {{"ty", field.ty.tokens}}));
    ImplHeader a = impl_header(array_generics, input.generics);
    out.append(quote(R"(
        #[automatically_derived]
        impl #impl_generics ::vorn::postgres::PgHasArrayType for #ident #ty_generics #where_clause {
            fn array_type_info() -> ::vorn::postgres::PgTypeInfo {
                <#ty as ::vorn::postgres::PgHasArrayType>::array_type_info()
            }
        }
    )", {{"impl_generics", a.impl_generics},
         {"ident", input.ident},
         {"ty_generics", a.type_generics},
         {"where_clause", a.where_clause},
         {"ty", field.ty.tokens}}));
  }
  return out;
}

DeriveResult expand_derive_has_sql_type_transparent(const DeriveInput& input, const Field& field) {
  VornContainerAttributes attrs = VORN_TRY(check_transparent_attributes(input, field));
  if (attrs.transparent) return transparent_wrapper(input, field, !attrs.no_pg_array);
  // Without `transparent` the wrapper is a PostgreSQL type of its own name, without array type.
  ImplHeader g = own_generics(input);
  return quote(R"(
      #[automatically_derived]
      impl #impl_generics ::vorn::Type< ::vorn::postgres::Postgres > for #ident #ty_generics #where_clause {
          fn type_info() -> ::vorn::postgres::PgTypeInfo {
              ::vorn::postgres::PgTypeInfo::with_name(#name)
          }
      }
  )", {{"impl_generics", g.impl_generics},
       {"ident", input.ident},
       {"ty_generics", input.generics.type_generics()},
       {"where_clause", g.where_clause},
       {"name", sql_type_name(input.ident, attrs.type_name)}});
}

}  // namespace

DeriveResult expand_derive_type(const DeriveInput& input) {
  return expand_by_shape(input, {
      .named_struct = expand_derive_has_sql_type_struct,
      .transparent = expand_derive_has_sql_type_transparent,
      .weak_enum = expand_derive_has_sql_type_weak_enum,
      .strong_enum = [](const DeriveInput& in, const std::vector<Variant>&) {
        return expand_derive_has_sql_type_strong_enum(in);
      },
  });
}

DeriveResult expand_derive_type_encode_decode(const DeriveInput& input) {
  TokenStream out = VORN_TRY(expand_derive_encode(input));
  out.append(VORN_TRY(expand_derive_decode(input)));
  out.append(VORN_TRY(expand_derive_type(input)));
  return out;
}

}  // namespace vorn::macros::derives
