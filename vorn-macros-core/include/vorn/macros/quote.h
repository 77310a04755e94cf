#pragma once
// A quasi-quoter: builds token streams from templates written as Rust source. `#name` is replaced
// by the argument of that name; `#( ... ) sep *` repeats its body once per element of the list
// arguments inside it (sep, a single punctuation mark such as `,`, is optional); a `#` followed by
// anything else is the `#` token itself. Template tokens carry the span given; substituted tokens
// keep their own. Templates are lexed once per thread and cached.
//
//   quote("impl #generics ::vorn::Type for #ident { #(#fns)* }",
//         {{"generics", g}, {"ident", ident}, {"fns", fns}})

#include <initializer_list>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/macros/token.h"

namespace vorn::macros {

class QuoteArg {
 public:
  QuoteArg(TokenStream ts) : v_(std::move(ts)) {}
  QuoteArg(TokenTree t) : v_(TokenStream({std::move(t)})) {}
  QuoteArg(Ident i) : QuoteArg(TokenTree(std::move(i))) {}
  QuoteArg(Literal l) : QuoteArg(TokenTree(std::move(l))) {}
  QuoteArg(std::vector<TokenStream> list) : v_(std::move(list)) {}
  QuoteArg(const std::vector<Ident>& list);

  const TokenStream* single() const { return std::get_if<TokenStream>(&v_); }
  const std::vector<TokenStream>* list() const { return std::get_if<std::vector<TokenStream>>(&v_); }

 private:
  std::variant<TokenStream, std::vector<TokenStream>> v_;
};

using QuoteArgs = std::initializer_list<std::pair<std::string_view, QuoteArg>>;

// REQUIRES: `tmpl` lexes and every placeholder has an argument (a broken template is an
// InternalBug).
TokenStream quote(std::string_view tmpl, QuoteArgs args = {}, Span span = Span::call_site());

}  // namespace vorn::macros
