/*
 * Turns a function under the test attribute into a synchronous test that blocks on the original
 * body. `expand` parses the arguments, refuses parameters and then any argument, and hands what is
 * left to `expand_simple`, which builds the output from a token template.
 */
#include "test_attr/test_attr.h"

#include "vorn/macros/quote.h"
#include "vorn/macros/syntax/parse_syntax.h"

namespace vorn::macros::test_attr {

ParseResult<TokenStream> expand(const TokenStream& args, const syntax::ItemFn& item) {
  // Arguments that are not a valid meta list fail here, ahead of both checks below.
  std::vector<syntax::Meta> metas = VORN_TRY(syntax::parse_all(args, syntax::parse_meta_list));
  // Parameters come first: such a function gets this message whatever the arguments.
  if (!item.inputs.empty()) {
    return unexpected(SpannedError::spanned(item.tokens, "`migrate` feature required"));
  }
  if (!metas.empty()) {
    return unexpected(SpannedError::spanned(
        metas.front().tokens,
        "control attributes are not allowed unless the `migrate` feature is enabled and automatic "
        "test DB management is used; see docs"));
  }
  return expand_simple(item);
}

// Visibility and `async` are not carried over: `pub async fn f()` becomes `fn f()`.
TokenStream expand_simple(const syntax::ItemFn& item) {
  std::vector<TokenStream> attrs;
  attrs.reserve(item.attrs.size());
  for (const syntax::Attribute& a : item.attrs) attrs.push_back(a.tokens);
  return quote(
      "#[::core::prelude::v1::test] #(#attrs)* fn #name() #output {"
      "  ::vorn::test_block_on(async { #body })"
      "}",
      {{"attrs", std::move(attrs)},
       {"name", item.name},
       {"output", item.output},
       {"body", TokenTree(item.body)}});
}

}  // namespace vorn::macros::test_attr
