// The `Encode` derive: binding a user type as a query argument.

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

// A PostgreSQL composite: the fields in declaration order as one binary record.
DeriveResult expand_derive_encode_struct(const DeriveInput& input, const std::vector<Field>& fields) {
  VORN_TRY(check_struct_attributes(input, fields));
  // Just the header is kept: the implementation below writes the trait's lifetime as `'_`, so the
  // lifetime token that Decode needs has no use here.
  ImplHeader g = record_generics(input, "::vorn::encode::Encode", "encode", "q").header;

  // Both lists run in declaration order and are repeated in step by `size_hint`, so they must stay
  // equally long. `encode_by_ref` uses the names alone.
  std::vector<TokenStream> idents, types;
  for (const Field& f : fields) {
    idents.push_back(TokenStream({TokenTree(*f.ident)}));
    types.push_back(f.ty.tokens);
  }
  // The `encode` calls run in field order, and `finish` must follow the last of them; a failing
  // field returns through `?` before it. The size hint adds 8 bytes per field to the fields' own
  // hints, since a binary record puts a 4-byte type OID and a 4-byte length before each value. Two
  // fields give `2usize * (4 + 4) + ... + ...`. The `+` is inside the repetition, so a struct
  // without fields still yields a valid expression.
  return quote(R"(
      #[automatically_derived]
      impl #impl_generics ::vorn::encode::Encode<'_, ::vorn::Postgres> for #ident #ty_generics #where_clause {
          fn encode_by_ref(&self, buf: &mut ::vorn::postgres::PgArgumentBuffer,)
              -> ::std::result::Result<::vorn::encode::IsNull, ::vorn::error::BoxDynError> {
              let mut encoder = ::vorn::postgres::types::PgRecordEncoder::new(buf);
              #(encoder.encode(&self.#field)?;)*
              encoder.finish();
              ::std::result::Result::Ok(::vorn::encode::IsNull::No)
          }
          fn size_hint(&self) -> ::std::primitive::usize {
              #count * (4 + 4) #(+ <#ty as ::vorn::encode::Encode<::vorn::Postgres>>::size_hint(&self.#field))*
          }
      }
  )", {{"impl_generics", g.impl_generics},
       {"ident", input.ident},
       {"ty_generics", g.type_generics},
       {"where_clause", g.where_clause},
       {"field", idents},
       {"ty", types},
       {"count", make_int_literal(fields.size(), "usize")}});
}

// An integer-backed enum: the variant cast to its `repr` type.
DeriveResult expand_derive_encode_weak_enum(const DeriveInput& input, const std::vector<Variant>& variants) {
  // Reached for enums with a `repr`, which is why `attrs.repr` can be dereferenced below.
  VornContainerAttributes attrs = VORN_TRY(check_weak_enum_attributes(input, variants));
  std::vector<TokenStream> arms;
  for (const Variant& v : variants) {
    // The arm casts the variant's path, as in `Level::High => (Level::High as i32),`. Casting
    // `*self` instead would move out of a borrow and force the user's enum to be `Copy`.
    arms.push_back(quote("#ident::#variant => (#ident::#variant as #repr),",
                         {{"ident", input.ident}, {"variant", v.ident}, {"repr", *attrs.repr}}));
  }
  // One arm per variant makes the match exhaustive without a wildcard, so encoding has no
  // invalid-value case, unlike decoding. The size hint comes from the default value of the `repr`
  // type and does not look at the variant.
  return quote(R"(
      #[automatically_derived]
      impl<'q, DB: ::vorn::Database> ::vorn::encode::Encode<'q, DB> for #ident
      where #repr: ::vorn::encode::Encode<'q, DB>, {
          fn encode_by_ref(&self, buf: &mut <DB as ::vorn::database::Database>::ArgumentBuffer<'q>,)
              -> ::std::result::Result<::vorn::encode::IsNull, ::vorn::error::BoxDynError> {
              let value = match self { #(#arms)* };
              <#repr as ::vorn::encode::Encode<DB>>::encode_by_ref(&value, buf)
          }
          fn size_hint(&self) -> usize {
              <#repr as ::vorn::encode::Encode<DB>>::size_hint(&Default::default())
          }
      }
  )", {{"ident", input.ident}, {"repr", *attrs.repr}, {"arms", arms}});
}

// An enum stored as text: each variant's text.
DeriveResult expand_derive_encode_strong_enum(const DeriveInput& input, const std::vector<Variant>& variants) {
  VornContainerAttributes attrs = VORN_TRY(check_strong_enum_attributes(input));
  // Texts come back in variant order, and the loop below pairs them by index. Any change to how
  // they are derived reaches Decode as well, since it makes the same call.
  std::vector<Literal> texts = VORN_TRY(variant_texts(variants, attrs));
  std::vector<TokenStream> arms;
  for (size_t i = 0; i < variants.size(); ++i) {
    // Produces arms such as `Color::Red => "red",`, the reverse of the Decode arms.
    arms.push_back(quote("#ident::#variant => #text,",
                         {{"ident", input.ident}, {"variant", variants[i].ident}, {"text", texts[i]}}));
  }
  // The arms are spliced twice, because the encoding and the size hint each need the text of the
  // current variant and the hint depends on it. The literals are `'static`, so they satisfy the
  // `&'q str` bound for whichever `'q` the caller has.
  return quote(R"(
      #[automatically_derived]
      impl<'q, DB: ::vorn::Database> ::vorn::encode::Encode<'q, DB> for #ident
      where &'q ::std::primitive::str: ::vorn::encode::Encode<'q, DB>, {
          fn encode_by_ref(&self, buf: &mut <DB as ::vorn::database::Database>::ArgumentBuffer<'q>,)
              -> ::std::result::Result<::vorn::encode::IsNull, ::vorn::error::BoxDynError> {
              let val = match self { #(#arms)* };
              <&::std::primitive::str as ::vorn::encode::Encode<'q, DB>>::encode(val, buf)
          }
          fn size_hint(&self) -> ::std::primitive::usize {
              let val = match self { #(#arms)* };
              <&::std::primitive::str as ::vorn::encode::Encode<'q, DB>>::size_hint(&val)
          }
      }
  )", {{"ident", input.ident}, {"arms", arms}});
}

// A one-field tuple struct forwards to its field.
DeriveResult expand_derive_encode_transparent(const DeriveInput& input, const Field& field) {
  VORN_TRY(check_transparent_attributes(input, field));
  // The lifetime and database tokens come back with the header and must be used throughout the
  // template, so that the forwarded calls name the same trait instance as the implementation.
  ForwardingGenerics fwd = forwarding_generics(input, field, "::vorn::encode::Encode", "q");
  const ImplHeader& g = fwd.header;
  // Each method passes `&self.0` to the field type's implementation, so `struct Id(i64)` binds
  // exactly as its `i64` does. `produces` is forwarded here and in no other form: a field type
  // that reports its type info from the value keeps doing so, where the trait's default would
  // otherwise answer for the wrapper.
  return quote(R"(
      #[automatically_derived]
      impl #impl_generics ::vorn::encode::Encode<#q, #db> for #ident #ty_generics #where_clause {
          fn encode_by_ref(&self, buf: &mut <#db as ::vorn::database::Database>::ArgumentBuffer<#q>,)
              -> ::std::result::Result<::vorn::encode::IsNull, ::vorn::error::BoxDynError> {
              <#ty as ::vorn::encode::Encode<#q, #db>>::encode_by_ref(&self.0, buf)
          }
          fn produces(&self) -> Option<#db::TypeInfo> {
              <#ty as ::vorn::encode::Encode<#q, #db>>::produces(&self.0)
          }
          fn size_hint(&self) -> usize {
              <#ty as ::vorn::encode::Encode<#q, #db>>::size_hint(&self.0)
          }
      }
  )", {{"impl_generics", g.impl_generics},
       {"ident", input.ident},
       {"ty_generics", g.type_generics},
       {"where_clause", g.where_clause},
       {"ty", field.ty.tokens},
       {"q", fwd.lifetime},
       {"db", fwd.db}});
}

}  // namespace

DeriveResult expand_derive_encode(const DeriveInput& input) {
  // The order of these entries is fixed by the declaration of `ShapeGenerators`. The weak and
  // strong generators have the same signature, so the compiler would not notice an exchange.
  return expand_by_shape(input, {
      .named_struct = expand_derive_encode_struct,
      .transparent = expand_derive_encode_transparent,
      .weak_enum = expand_derive_encode_weak_enum,
      .strong_enum = expand_derive_encode_strong_enum,
  });
}

}  // namespace vorn::macros::derives
