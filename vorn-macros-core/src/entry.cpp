#include "vorn/macros/entry.h"

#include "derives/derives.h"
#include "query/drivers.h"
#include "query/input.h"
#include "test_attr/test_attr.h"
#include "vorn/macros/quote.h"
#include "vorn/macros/syntax/parse_syntax.h"

namespace vorn::macros::entry {

namespace {

// `::std::compile_error!("message")` at the call site: the form of every error that has no span.
TokenStream compile_error_at_call_site(std::string_view message) {
  return quote("::std::compile_error!(#message)", {{"message", make_string_literal(message)}});
}

// Parses the item and runs `expander` on it; every failure becomes its compile error.
TokenStream derive(const TokenStream& item, derives::DeriveResult (*expander)(const syntax::DeriveInput&)) {
  auto input = syntax::parse_all(item, syntax::parse_derive_input);
  if (!input) return input.error().to_compile_error();
  auto expanded = expander(*input);
  if (!expanded) return expanded.error().to_compile_error();
  return std::move(expanded).value();
}

}  // namespace

TokenStream expand_query(const TokenStream& input) {
  auto parsed = syntax::parse_all(input, query::QueryMacroInput::parse);
  if (!parsed) return parsed.error().to_compile_error();
  auto expanded = query::expand_input(std::move(parsed).value(), query::driver_table());
  if (expanded) return std::move(expanded).value();
  if (const auto* spanned = expanded.error().downcast<SpannedStdError>()) return spanned->error().to_compile_error();
  return compile_error_at_call_site(expanded.error().display());
}

TokenStream derive_encode(const TokenStream& item) { return derive(item, derives::expand_derive_encode); }
TokenStream derive_decode(const TokenStream& item) { return derive(item, derives::expand_derive_decode); }
TokenStream derive_type(const TokenStream& item) { return derive(item, derives::expand_derive_type_encode_decode); }
TokenStream derive_from_row(const TokenStream& item) { return derive(item, derives::expand_derive_from_row); }

TokenStream test(const TokenStream& args, const TokenStream& item) {
  auto fn = syntax::parse_all(item, syntax::parse_item_fn);
  if (!fn) return fn.error().to_compile_error();
  auto expanded = test_attr::expand(args, *fn);
  if (!expanded) return expanded.error().to_compile_error();
  return std::move(expanded).value();
}

}  // namespace vorn::macros::entry
