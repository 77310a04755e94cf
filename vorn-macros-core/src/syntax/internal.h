#pragma once
// Pieces the syntax parsers share: the nesting-depth guard, token helpers and the parsers that
// are not part of the public API (expression-style paths, bounds, patterns, block-like operands).
// Not thread-safe beyond the per-thread depth counter.

#include <string_view>
#include <type_traits>
#include <vector>

#include "vorn/macros/syntax/parse_syntax.h"

namespace vorn::macros::syntax::detail {

// Bounds the recursion of the parsers on hostile input: every recursive parse takes a guard and
// fails with a "... nested too deeply" error when the guard is not `ok()`.
class DepthGuard {
 public:
  static constexpr int kMaxDepth = 128;
  DepthGuard();
  ~DepthGuard();
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool ok() const;
};

inline constexpr std::string_view kExprTooDeep = "expression nested too deeply";
inline constexpr std::string_view kTypeTooDeep = "type nested too deeply";
inline constexpr std::string_view kPatternTooDeep = "pattern nested too deeply";

// The tokens consumed since `from`, with a trailing joint punctuation mark made alone, so that
// re-emitting the slice next to generated tokens cannot fuse operators (`>` then `=`).
TokenStream consumed_since(const ParseStream& in, const ParseStream& from);

// An identifier that can start or continue a path: a non-keyword, a raw identifier, or one of
// `self`, `Self`, `super`, `crate`.
bool peek_path_ident(const ParseStream& in, size_t n = 0);
// `::` comes next.
bool peek_path_sep(const ParseStream& in);
// A lifetime follows at `n` (`'` joint, then an identifier).
bool peek_lifetime_at(const ParseStream& in, size_t n);
// Consumes a lifetime and returns its identifier.
ParseResult<Ident> parse_lifetime_ident(ParseStream& in);

enum class PathStyle {
  Type,  // generic arguments after a segment: `Vec<T>`, `Fn(A) -> B`
  Expr,  // generic arguments only with a turbofish: `f::<T>`
  Mod,   // no generic arguments
};
ParseResult<Path> parse_path_with_style(ParseStream& in, PathStyle style);
// `<T as Trait>::rest` or `<T>::rest`, in type or expression style; returns nothing of the path.
ParseResult<void> parse_qualified_path(ParseStream& in, PathStyle style);
// `<...>` (after an optional `::` already consumed or not): generic arguments.
ParseResult<void> parse_generic_arguments(ParseStream& in);

ParseResult<Type> parse_type(ParseStream& in, bool allow_plus);
// `(A, B) -> R`: inputs parsed by `input`, then an optional return type (as in `Fn(A) -> R`).
ParseResult<void> parse_fn_inputs_and_output(ParseStream& in, ParseResult<void> (*input)(ParseStream&));
// `Bound + Bound + 'a`; with `allow_plus` false, a single bound. An empty list is allowed when
// `allow_empty`; a trailing `+` is accepted.
ParseResult<void> parse_bounds(ParseStream& in, bool allow_plus, bool allow_empty);
// `for<'a, 'b>` (the `for` included), when present.
ParseResult<void> parse_bound_lifetimes(ParseStream& in);

// An expression where a struct literal is not allowed (`if`, `while`, `match`, `for` heads).
ParseResult<Expr> parse_expr_no_struct(ParseStream& in);
// A brace-delimited block; its statements are kept as tokens.
ParseResult<Group> parse_block(ParseStream& in);

// A pattern; with `alternatives`, `A | B` at the top level.
ParseResult<void> parse_pattern(ParseStream& in, bool alternatives);

// Parses items with `item` separated by `,`, with an optional trailing comma, until `in` ends.
template <class F>
ParseResult<void> parse_comma_separated(ParseStream& in, F&& item) {
  while (!in.empty()) {
    VORN_TRY(item(in));
    if (in.empty()) break;
    VORN_TRY(in.parse_punct(","));
  }
  return {};
}

// Like parse_comma_separated, collecting what `item` returns.
template <class F, class T = typename std::invoke_result_t<F&, ParseStream&>::value_type>
ParseResult<std::vector<T>> parse_punctuated(ParseStream& in, F&& item) {
  std::vector<T> out;
  while (!in.empty()) {
    out.push_back(VORN_TRY(item(in)));
    if (in.empty()) break;
    VORN_TRY(in.parse_punct(","));
  }
  return out;
}

// `=` as a binding, not `==` or `=>`.
inline bool peek_single_eq(const ParseStream& in) {
  return in.peek_punct("=") && !in.peek_punct("==") && !in.peek_punct("=>");
}
// `:` alone, not `::`.
inline bool peek_single_colon(const ParseStream& in) { return in.peek_punct(":") && !in.peek_punct("::"); }

// A type whose value is not needed, as a list item.
inline ParseResult<void> skip_type(ParseStream& in) {
  VORN_TRY(parse_type(in, true));
  return {};
}

}  // namespace vorn::macros::syntax::detail
