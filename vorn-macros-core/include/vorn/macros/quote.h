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
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/macros/token.h"

namespace vorn::macros {

// An argument of quote: a token stream or a list of them, for `#( ... )*`. A stream or list
// given as an lvalue is borrowed, not copied: it must outlive the QuoteArg (as it does when the
// arguments are written in the call, or in a QuoteArgs variable beside what they name). A stream
// given as an rvalue is moved into the output where the template names it once, outside any
// repetition, and so are the elements of a list given as an rvalue where the template names the
// list once, in one repetition; a QuoteArgs variable that serves more than one quote therefore
// holds no rvalue streams or lists (a second use of a moved stream or list is an InternalBug).
class QuoteArg {
 public:
  QuoteArg(const TokenStream& ts) : v_(&ts) {}
  QuoteArg(TokenStream&& ts) : v_(Movable{std::move(ts)}) {}
  // One tree is held as it is, and copied where the template names it.
  QuoteArg(TokenTree t) : v_(std::move(t)) {}
  QuoteArg(Ident i) : v_(TokenTree(std::move(i))) {}
  QuoteArg(Literal l) : v_(TokenTree(std::move(l))) {}
  QuoteArg(const std::vector<TokenStream>& list) : v_(&list) {}
  QuoteArg(std::vector<TokenStream>&& list) : v_(std::move(list)) {}
  QuoteArg(const std::vector<Ident>& list);
  // Out of line: a quote's arguments are destroyed where it is called.
  ~QuoteArg();
  QuoteArg(QuoteArg&&) = default;
  QuoteArg& operator=(QuoteArg&&) = default;
  // A list whose elements are one tree each, moved out as those of a list given as an rvalue.
  static QuoteArg each(std::vector<TokenTree> trees);

  // The trees of a stream or single tree; none for a list; an InternalBug once the stream was taken.
  std::optional<std::span<const TokenTree>> single() const;
  // The length of a list; none for a stream; an InternalBug once its elements were taken.
  std::optional<size_t> list_size() const;
  // REQUIRES: a list, k < list_size().
  std::span<const TokenTree> element(size_t k) const;
  // Moves the stream out if it was given as an rvalue; else copies it.
  void take_into(TokenStream& out) const;
  // Element k of a list: moved out if the list was given as an rvalue; else copied.
  void take_element_into(size_t k, TokenStream& out) const;

 private:
  struct Movable {
    TokenStream ts;
  };
  struct Taken {};
  struct Each {
    std::vector<TokenTree> trees;
    bool movable = false;
  };
  QuoteArg(Each each) : v_(std::move(each)) {}
  mutable std::variant<const TokenStream*, Movable, const std::vector<TokenStream>*, std::vector<TokenStream>, Taken,
                       TokenTree, Each>
      v_;
  mutable bool elements_taken_ = false;
};

using QuoteArgs = std::initializer_list<std::pair<std::string_view, QuoteArg>>;

// REQUIRES: `tmpl` lexes and every placeholder has an argument (a broken template is an
// InternalBug).
TokenStream quote(std::string_view tmpl, QuoteArgs args = {}, Span span = Span::call_site());
// The same, appended to `out`: code gathered from many templates is built in place.
void quote_into(TokenStream& out, std::string_view tmpl, QuoteArgs args = {}, Span span = Span::call_site());

}  // namespace vorn::macros
