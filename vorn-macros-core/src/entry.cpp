/*
 * Holds the entry points that map the tokens of a macro call to the tokens that replace it.
 * Failures travel as `ParseResult` and are turned into `compile_error` tokens here, so the caller
 * receives a token stream in either case. Errors with a span keep it; the others are placed at the
 * call site.
 */
#include "vorn/macros/entry.h"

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

TokenStream derive_not_built(std::string_view name) {
  return compile_error_at_call_site(std::string("the `") + std::string(name) +
                                    "` derive is not available in this build of vorn");
}

}  // namespace

TokenStream expand_query(const TokenStream& input) {
  // Parsing comes first so that a malformed call is reported at its own tokens, ahead of the
  // general message below.
  auto parsed = syntax::parse_all(input, query::QueryMacroInput::parse);
  if (!parsed) return parsed.error().to_compile_error();
  return compile_error_at_call_site("query expansion is not available in this build of vorn yet");
}

TokenStream derive_encode(const TokenStream&) { return derive_not_built("Encode"); }
TokenStream derive_decode(const TokenStream&) { return derive_not_built("Decode"); }
TokenStream derive_type(const TokenStream&) { return derive_not_built("Type"); }
TokenStream derive_from_row(const TokenStream&) { return derive_not_built("FromRow"); }

TokenStream test(const TokenStream& args, const TokenStream& item) {
  // The item is parsed before the arguments are looked at, so if both are wrong the item's error
  // is the one reported.
  auto fn = syntax::parse_all(item, syntax::parse_item_fn);
  if (!fn) return fn.error().to_compile_error();
  auto expanded = test_attr::expand(args, *fn);
  if (!expanded) return expanded.error().to_compile_error();
  return std::move(expanded).value();
}

}  // namespace vorn::macros::entry
