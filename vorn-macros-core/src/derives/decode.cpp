// The `Decode` derive: reading a user type from a column value.

#include "derives/attributes.h"
#include "derives/derives.h"
#include "derives/generics.h"
#include "derives/variant_texts.h"
#include "vorn/macros/quote.h"

namespace vorn::macros::derives {

namespace {

using syntax::DeriveInput;
using syntax::Field;
using syntax::Variant;

// The boxed error type of every generated signature.
TokenStream box_dyn_error() {
  // The path starts at `::std`, so an item named `Box` or `Error` in the user's scope cannot take
  // its place.
  return quote(
      "::std::boxed::Box<dyn ::std::error::Error + 'static + ::std::marker::Send + ::std::marker::Sync,>");
}

// A PostgreSQL composite: the fields in declaration order from one binary record.
DeriveResult expand_derive_decode_struct(const DeriveInput& input, const std::vector<Field>& fields) {
  VORN_TRY(check_struct_attributes(input, fields));
  // The lifetime that comes back is used both in `Decode<#r, ...>` and in the `PgValueRef<#r>`
  // argument; the two must agree for the method to match the trait.
  RecordGenerics record = record_generics(input, "::vorn::decode::Decode", "decode", "r");
  const ImplHeader& g = record.header;

  // Parallel lists: the template steps through both at once, so entry i of each must belong to the
  // same field. Each field has an identifier to dereference, because this generator serves named
  // structs alone.
  std::vector<TokenStream> idents, types;
  for (const Field& f : fields) {
    idents.push_back(TokenStream({TokenTree(*f.ident)}));
    types.push_back(f.ty.tokens);
  }
  // For fields `a: i32, b: String` the body becomes `let a = decoder.try_decode::<i32>()?;`, the
  // same for `b` with `String`, then `Ok(T { a, b })`. The struct's field names are not passed to
  // the decoder, so the declaration order has to follow the order of the composite's attributes.
  return quote(R"(
      #[automatically_derived]
      impl #impl_generics ::vorn::decode::Decode<#r, ::vorn::Postgres> for #ident #ty_generics #where_clause {
          fn decode(value: ::vorn::postgres::PgValueRef<#r>,) -> ::std::result::Result<Self, #boxerr,> {
              let mut decoder = ::vorn::postgres::types::PgRecordDecoder::new(value)?;
              #(let #field = decoder.try_decode::<#ty>()?;)*
              ::std::result::Result::Ok(#ident { #(#field),* })
          }
      }
  )", {{"impl_generics", g.impl_generics},
       {"ident", input.ident},
       {"ty_generics", g.type_generics},
       {"where_clause", g.where_clause},
       {"r", record.lifetime},
       {"boxerr", box_dyn_error()},
       {"field", idents},
       {"ty", types}});
}

// An integer-backed enum: the integer compared with each variant's value.
DeriveResult expand_derive_decode_weak_enum(const DeriveInput& input, const std::vector<Variant>& variants) {
  // `attrs.repr` is dereferenced below without a test; `expand_by_shape` sends an enum here when
  // it has a `repr`.
  VornContainerAttributes attrs = VORN_TRY(check_weak_enum_attributes(input, variants));
  std::vector<TokenStream> arms;
  for (const Variant& v : variants) {
    // A cast cannot stand in a Rust pattern, so the comparison sits in a guard: `_ if (Level::High
    // as i32) == value => Ok(Level::High),` with the paths shortened. The Rust compiler works out
    // the discriminant, so implicit values need no counting here.
    arms.push_back(quote("_ if (#ident::#variant as #repr) == value => ::std::result::Result::Ok(#ident::#variant),",
                         {{"ident", input.ident}, {"variant", v.ident}, {"repr", *attrs.repr}}));
  }
  // The integer is decoded first and shadows the raw `value`, so the arms and the error message
  // both see the number. Guarded arms do not make a match exhaustive, so the last `_` arm is
  // required even if the variants cover every integer. The `where` clause opens the implementation
  // to any database that can decode the `repr` type.
  return quote(R"(
      #[automatically_derived]
      impl<'r, DB: ::vorn::Database> ::vorn::decode::Decode<'r, DB> for #ident
      where #repr: ::vorn::decode::Decode<'r, DB>, {
          fn decode(value: <DB as ::vorn::database::Database>::ValueRef<'r>,)
              -> ::std::result::Result<Self, #boxerr,> {
              let value = <#repr as ::vorn::decode::Decode<'r, DB>>::decode(value)?;
              match value {
                  #(#arms)*
                  _ => ::std::result::Result::Err(::std::boxed::Box::new(::vorn::Error::Decode(
                      ::std::format!("invalid value {:?} for enum {}", value, #name).into(),
                  )))
              }
          }
      }
  )", {{"ident", input.ident},
       {"repr", *attrs.repr},
       {"arms", arms},
       {"boxerr", box_dyn_error()},
       {"name", make_string_literal(printed_name(input.ident))}});
}

// An enum stored as text: the text compared with each variant's, for PostgreSQL and for SQLite.
DeriveResult expand_derive_decode_strong_enum(const DeriveInput& input, const std::vector<Variant>& variants) {
  VornContainerAttributes attrs = VORN_TRY(check_strong_enum_attributes(input));
  // The Encode derive takes its texts from the same call, which keeps the text written for a
  // variant equal to the one matched here. Entry i belongs to variant i.
  std::vector<Literal> texts = VORN_TRY(variant_texts(variants, attrs));
  std::vector<TokenStream> arms;
  for (size_t i = 0; i < variants.size(); ++i) {
    // A text is a literal and can be the pattern itself, with no guard: `"red" => Ok(Color::Red),`
    // in short. The match is exact, including letter case.
    arms.push_back(quote("#text => ::std::result::Result::Ok(#ident::#variant),",
                         {{"ident", input.ident}, {"variant", variants[i].ident}, {"text", texts[i]}}));
  }
  // Built once and spliced into both implementations below. It reads a local called `value`, so
  // each `decode` body must bind that name to the decoded `&str` before the splice. An unknown
  // text reaches the `_` arm, whose `.into()` boxes the message as the error.
  TokenStream match = quote(R"(
      match value {
          #(#arms)*
          _ => Err(format!("invalid value {:?} for enum {}", value, #name).into())
      }
  )", {{"arms", arms}, {"name", make_string_literal(printed_name(input.ident))}});
  // Each implementation names its database and goes through that database's own `&'r str`
  // decoding, so the text is borrowed for `'r` while it is compared. A further database needs
  // another block here, unlike the integer form, which is generic over `DB`.
  return quote(R"(
      #[automatically_derived]
      impl<'r> ::vorn::decode::Decode<'r, ::vorn::postgres::Postgres> for #ident {
          fn decode(value: ::vorn::postgres::PgValueRef<'r>,) -> ::std::result::Result<Self, #boxerr,> {
              let value = <&'r ::std::primitive::str as ::vorn::decode::Decode<'r, ::vorn::postgres::Postgres,>>::decode(value)?;
              #match
          }
      }
      #[automatically_derived]
      impl<'r> ::vorn::decode::Decode<'r, ::vorn::sqlite::Sqlite> for #ident {
          fn decode(value: ::vorn::sqlite::SqliteValueRef<'r>,) -> ::std::result::Result<Self, #boxerr,> {
              let value = <&'r ::std::primitive::str as ::vorn::decode::Decode<'r, ::vorn::sqlite::Sqlite,>>::decode(value)?;
              #match
          }
      }
  )", {{"ident", input.ident}, {"boxerr", box_dyn_error()}, {"match", match}});
}

// A one-field tuple struct forwards to its field.
DeriveResult expand_derive_decode_transparent(const DeriveInput& input, const Field& field) {
  VORN_TRY(check_transparent_attributes(input, field));
  ForwardingGenerics fwd = forwarding_generics(input, field, "::vorn::decode::Decode", "r");
  const ImplHeader& g = fwd.header;
  // `Self` is passed to `map` as the tuple constructor, which takes exactly one argument, so this
  // form holds for a single unnamed field. `struct Id(i64)` decodes an `i64` and wraps it; a
  // failure of the inner decode passes through unchanged.
  return quote(R"(
      #[automatically_derived]
      impl #impl_generics ::vorn::decode::Decode<#r, #db> for #ident #ty_generics #where_clause {
          fn decode(value: <#db as ::vorn::database::Database>::ValueRef<#r>,)
              -> ::std::result::Result<Self, #boxerr,> {
              <#ty as ::vorn::decode::Decode<#r, #db>>::decode(value).map(Self)
          }
      }
  )", {{"impl_generics", g.impl_generics},
       {"ident", input.ident},
       {"ty_generics", g.type_generics},
       {"where_clause", g.where_clause},
       {"ty", field.ty.tokens},
       {"r", fwd.lifetime},
       {"db", fwd.db},
       {"boxerr", box_dyn_error()}});
}

}  // namespace

DeriveResult expand_derive_decode(const DeriveInput& input) {
  // Designated initialisers have to follow the member order of `ShapeGenerators`. The two enum
  // generators share a signature, so exchanging them would compile and send enums without a `repr`
  // to the code that dereferences it.
  return expand_by_shape(input, {
      .named_struct = expand_derive_decode_struct,
      .transparent = expand_derive_decode_transparent,
      .weak_enum = expand_derive_decode_weak_enum,
      .strong_enum = expand_derive_decode_strong_enum,
  });
}

}  // namespace vorn::macros::derives
