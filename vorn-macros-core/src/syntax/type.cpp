// Types and trait bounds.

#include <algorithm>

#include "syntax/internal.h"

namespace vorn::macros::syntax {
namespace detail {
namespace {

using TypeKind = Type::Kind;

// A `<` joined to `=` is the operator `<=`, so it does not open a qualified path.
bool peek_angle(const ParseStream& in) { return in.peek_punct("<") && !in.peek_punct("<="); }

// Accepts the first token of each form `parse_bound` reads, so the two must change together.
// `parse_bounds` relies on it both to notice an empty list and to stop after a trailing `+`.
bool peek_bound_start(const ParseStream& in) {
  return in.peek_lifetime() || in.peek_group(Delimiter::Parenthesis) || in.peek_punct("?") ||
         in.peek_punct("~") || in.peek_ident("for") || in.peek_ident("use") || peek_path_sep(in) ||
         peek_path_ident(in) || in.peek_ident("const") || in.peek_ident("async");
}

// Parses the inner type of a group's contents, which it must consume whole.
ParseResult<Type> parse_type_in(const Group& g) {
  ParseStream content = ParseStream::content(g);
  // The group's delimiters already mark where the type ends, so a `+` list is allowed inside
  // whatever surrounds the group.
  Type inner = VORN_TRY(parse_type(content, true));
  VORN_TRY(content.expect_end());
  return inner;
}

// Consumes one bound and keeps none of its structure; the bound survives only in the token range
// that `parse_type` records afterwards.
ParseResult<void> parse_bound(ParseStream& in) {
  if (in.peek_lifetime()) {
    VORN_TRY(in.parse_lifetime());
    return {};
  }
  if (in.peek_group(Delimiter::Parenthesis)) {
    Group g = VORN_TRY(in.parse_group(Delimiter::Parenthesis));
    ParseStream content = ParseStream::content(g);
    // Parentheses hold exactly one bound: with `+` disallowed, `(A + B)` stops before the `+` and
    // `expect_end` fails, and `()` fails because empty is disallowed.
    VORN_TRY(parse_bounds(content, false, false));
    return content.expect_end();
  }
  // Only `use` directly followed by `<` is a capture list such as `use<'a, T>`; any other `use`
  // falls through to the path parser.
  if (in.peek_ident("use") && in.peek(1) != nullptr && in.peek(1)->is_punct('<')) {
    in.advance();
    return parse_generic_arguments(in);
  }
  if (in.peek_punct("?")) {
    in.advance();
  } else if (in.peek_punct("~")) {
    in.advance();
    VORN_TRY(in.parse_keyword("const"));
  } else if (in.peek_ident("const") || in.peek_ident("async")) {
    in.advance();
  }
  // The modifier has been consumed by now, so `?for<'a> Tr` reads in that order: modifier,
  // lifetimes, path.
  VORN_TRY(parse_bound_lifetimes(in));
  VORN_TRY(parse_path_with_style(in, PathStyle::Type));
  return {};
}

// One parameter of a bare function type: `A`, `a: A`, `_: A` or `...`.
ParseResult<void> parse_bare_fn_arg(ParseStream& s) {
  VORN_TRY(parse_outer_attributes(s));
  if (s.peek_punct("...")) {
    // `...` is three punctuation tokens, hence three steps.
    s.advance(3);
    return {};
  }
  // An identifier may be a parameter name or the start of the type, so a copy of the stream looks
  // one token further. `x: u8` skips `x` and `:`, while in `a::B` the colon belongs to `::` and
  // nothing is skipped.
  if (s.peek_any_ident()) {
    ParseStream ahead = s;
    ahead.advance();
    if (ahead.peek_punct(":") && !ahead.peek_punct("::")) s.advance(2);
  }
  return skip_type(s);
}

// `fn(A, b: B, ...) -> R` with optional `for<..>`, `unsafe` and `extern "abi"` in front.
ParseResult<void> parse_bare_fn(ParseStream& in) {
  VORN_TRY(parse_bound_lifetimes(in));
  if (in.peek_ident("unsafe")) in.advance();
  if (in.peek_ident("extern")) {
    in.advance();
    if (in.peek_literal()) in.advance();
  }
  VORN_TRY(in.parse_keyword("fn"));
  return parse_fn_inputs_and_output(in, parse_bare_fn_arg);
}

// Whether a bare function type starts here (rather than a `for<'a> Trait` bound).
bool peek_bare_fn(const ParseStream& in) {
  // Works on a copy, so the caller's stream does not move. A malformed `for<..>` just answers
  // false here, and its error surfaces when `parse_type_body` goes on to read the same tokens as
  // bounds.
  ParseStream ahead = in;
  if (!parse_bound_lifetimes(ahead)) return false;
  return ahead.peek_ident("fn") || ahead.peek_ident("unsafe") || ahead.peek_ident("extern");
}

// The comma tells a tuple from a parenthesised type: `()` is a tuple of 0, `(A,)` a tuple of 1,
// and `(A)` is `Paren` with 1 element.
ParseResult<void> parse_paren_or_tuple(ParseStream& in, Type& ty, bool allow_plus) {
  Group g = VORN_TRY(in.parse_group(Delimiter::Parenthesis));
  ParseStream content = ParseStream::content(g);
  ty.kind = TypeKind::Tuple;
  if (content.empty()) return {};
  ty.elems.push_back(VORN_TRY(parse_type(content, true)));
  if (content.empty()) {
    ty.kind = TypeKind::Paren;
    // In `(A) + Send` the parentheses turn out to be the first bound of a trait object. Only a
    // path or trait object inside can be a bound; after anything else the `+` is left for the
    // caller.
    if (allow_plus && in.peek_punct("+") && !in.peek_punct("+=") &&
        (ty.elems[0].kind == TypeKind::Path || ty.elems[0].kind == TypeKind::TraitObject)) {
      in.advance();
      VORN_TRY(parse_bounds(in, true, true));
      ty.kind = TypeKind::TraitObject;
      // Trait objects carry no elements, so the type already stored for the parentheses is
      // dropped.
      ty.elems.clear();
    }
    return {};
  }
  VORN_TRY(content.parse_punct(","));
  // Emptiness is tested again after each comma, which is what lets a trailing comma through.
  while (!content.empty()) {
    ty.elems.push_back(VORN_TRY(parse_type(content, true)));
    if (content.empty()) break;
    VORN_TRY(content.parse_punct(","));
  }
  return {};
}

// Reads the element type first, then lets what follows decide: nothing gives a slice, `;` an
// array. The length expression is parsed to check it but is not stored, so it remains only in the
// tokens.
ParseResult<void> parse_slice_or_array(ParseStream& in, Type& ty) {
  Group g = VORN_TRY(in.parse_group(Delimiter::Bracket));
  ParseStream content = ParseStream::content(g);
  ty.elems.push_back(VORN_TRY(parse_type(content, true)));
  if (content.empty()) {
    ty.kind = TypeKind::Slice;
    return {};
  }
  VORN_TRY(content.parse_punct(";"));
  VORN_TRY(parse_expr(content));
  VORN_TRY(content.expect_end());
  ty.kind = TypeKind::Array;
  return {};
}

// A path type, possibly a macro call or the first bound of a bare trait object.
ParseResult<void> parse_path_type(ParseStream& in, Type& ty, bool allow_plus) {
  Path path = VORN_TRY(parse_path_with_style(in, PathStyle::Type));
  // A path with generic arguments cannot name a macro, so the `!` after `Vec<u8>` is not consumed
  // here.
  bool plain = std::all_of(path.segments.begin(), path.segments.end(),
                           [](const PathSegment& s) { return s.arguments.empty(); });
  if (plain && in.peek_punct("!") && !in.peek_punct("!=")) {
    in.advance();
    const TokenTree* body = in.peek();
    // A macro body needs visible delimiters; a `None` group is refused like a missing one.
    if (body == nullptr || body->group() == nullptr || body->is_group(Delimiter::None))
      return unexpected(in.error("expected parentheses, square brackets or curly braces"));
    in.advance();
    ty.kind = TypeKind::Macro;
    return {};
  }
  // The first bound's path is discarded, so `A + Send` yields a `TraitObject` whose `path` is
  // unset.
  if (allow_plus && in.peek_punct("+") && !in.peek_punct("+=")) {
    in.advance();
    VORN_TRY(parse_bounds(in, true, true));
    ty.kind = TypeKind::TraitObject;
    return {};
  }
  ty.kind = TypeKind::Path;
  ty.path = std::move(path);
  return {};
}

// Picks the form from the leading tokens and fills in everything but `ty.tokens`. The order of the
// checks matters where two forms share a first token, as with `for`.
ParseResult<void> parse_type_body(ParseStream& in, Type& ty, bool allow_plus) {
  if (in.peek_group(Delimiter::None)) {
    Group g = VORN_TRY(in.parse_group(Delimiter::None));
    ty.kind = TypeKind::Group;
    ty.elems.push_back(VORN_TRY(parse_type_in(g)));
    return {};
  }
  // An identifier that is not a keyword can only start a path: the other forms below all start
  // with punctuation, a group or a keyword.
  if (const TokenTree* t = in.peek(); t != nullptr && t->ident() != nullptr && is_plain_ident(*t->ident())) {
    return parse_path_type(in, ty, allow_plus);
  }
  if (in.peek_group(Delimiter::Parenthesis)) return parse_paren_or_tuple(in, ty, allow_plus);
  if (in.peek_group(Delimiter::Bracket)) return parse_slice_or_array(in, ty);
  if (in.peek_punct("*")) {
    in.advance();
    if (!in.peek_ident("const") && !in.peek_ident("mut"))
      return unexpected(in.error("expected `mut` or `const`"));
    in.advance();
    ty.kind = TypeKind::Ptr;
    // The target takes no `+` list: in `*const A + B` the pointer ends after `A` and the `+` stays
    // in the stream.
    ty.elems.push_back(VORN_TRY(parse_type(in, false)));
    return {};
  }
  if (in.peek_punct("&")) {
    // The second `&` of `&&T` is a token of its own and starts the inner reference.
    in.advance();
    if (in.peek_lifetime()) VORN_TRY(in.parse_lifetime());
    if (in.peek_ident("mut")) in.advance();
    ty.kind = TypeKind::Reference;
    // As with pointers, `&A + B` stops before the `+`; a reference to several bounds needs
    // parentheses, `&(dyn A + B)`.
    ty.elems.push_back(VORN_TRY(parse_type(in, false)));
    return {};
  }
  if (in.peek_punct("!") && !in.peek_punct("!=")) {
    in.advance();
    ty.kind = TypeKind::Never;
    return {};
  }
  if (in.peek_ident("_")) {
    in.advance();
    ty.kind = TypeKind::Infer;
    return {};
  }
  if (peek_angle(in)) {
    // The kind is `Path` but `ty.path` stays unset, so code that handles `Path` has to test `path`
    // before using it.
    VORN_TRY(parse_qualified_path(in, PathStyle::Type));
    ty.kind = TypeKind::Path;
    return {};
  }
  if (in.peek_ident("dyn") || in.peek_ident("impl")) {
    // The kind is read from the keyword, so this has to come before `advance`.
    ty.kind = in.peek_ident("dyn") ? TypeKind::TraitObject : TypeKind::ImplTrait;
    in.advance();
    VORN_TRY(parse_bounds(in, allow_plus, false));
    return {};
  }
  // Must precede the bound check below, which also accepts `for`: `for<'a> fn(&'a u8)` is a
  // function type, `for<'a> Tr<'a>` a trait object.
  if (in.peek_ident("fn") || in.peek_ident("unsafe") || in.peek_ident("extern") ||
      (in.peek_ident("for") && peek_bare_fn(in))) {
    VORN_TRY(parse_bare_fn(in));
    ty.kind = TypeKind::BareFn;
    return {};
  }
  if (in.peek_lifetime() || in.peek_ident("for") || in.peek_punct("?")) {
    VORN_TRY(parse_bounds(in, allow_plus, false));
    ty.kind = TypeKind::TraitObject;
    return {};
  }
  // Leading `::` and path starters that the plain identifier test turned down arrive here.
  if (peek_path_sep(in) || peek_path_ident(in)) return parse_path_type(in, ty, allow_plus);
  return unexpected(in.error("expected type"));
}

}  // namespace

// Shared by function-like syntax: `input` parses one parameter, so each caller sets its own
// parameter grammar. The return type takes no `+`, leaving a following `+ Send` to the enclosing
// bound list.
ParseResult<void> parse_fn_inputs_and_output(ParseStream& in, ParseResult<void> (*input)(ParseStream&)) {
  Group inputs = VORN_TRY(in.parse_group(Delimiter::Parenthesis));
  ParseStream content = ParseStream::content(inputs);
  VORN_TRY(parse_comma_separated(content, input));
  if (in.peek_punct("->")) {
    in.advance(2);
    VORN_TRY(parse_type(in, false));
  }
  return {};
}

// The recursion point for nested types. The guard turns excessive nesting into an error, and the
// copy of the stream taken before parsing lets `tokens` cover all that was consumed, including
// parts with no field of their own.
ParseResult<Type> parse_type(ParseStream& in, bool allow_plus) {
  DepthGuard guard;
  if (!guard.ok()) return unexpected(in.error(kTypeTooDeep));
  ParseStream start = in;
  Type ty;
  VORN_TRY(parse_type_body(in, ty, allow_plus));
  ty.tokens = consumed_since(in, start);
  return ty;
}

// Without `allow_plus` exactly one bound is read. With it, `A + B +` reads `A`, then `B`, consumes
// the last `+` and ends, since no bound follows.
ParseResult<void> parse_bounds(ParseStream& in, bool allow_plus, bool allow_empty) {
  DepthGuard guard;
  if (!guard.ok()) return unexpected(in.error(kTypeTooDeep));
  if (!peek_bound_start(in)) {
    if (allow_empty) return {};
    return unexpected(in.error("expected trait bound"));
  }
  while (true) {
    VORN_TRY(parse_bound(in));
    if (!allow_plus || !in.peek_punct("+") || in.peek_punct("+=")) return {};
    in.advance();
    if (!peek_bound_start(in)) return {};
  }
}

// Succeeds without consuming anything when no `for<` is present, so callers invoke it
// unconditionally. `for<>` and a trailing comma are accepted; at end of input `parse_lifetime`
// fails, which ends the loop.
ParseResult<void> parse_bound_lifetimes(ParseStream& in) {
  if (!in.peek_ident("for") || in.peek(1) == nullptr || !in.peek(1)->is_punct('<')) return {};
  in.advance(2);
  while (!in.peek_punct(">")) {
    VORN_TRY(in.parse_lifetime());
    if (in.peek_punct(":") && !in.peek_punct("::")) {
      in.advance();
      // Handles `'a: 'b + 'c`; the list may be empty or end in `+`.
      while (in.peek_lifetime()) {
        VORN_TRY(in.parse_lifetime());
        if (!in.peek_punct("+")) break;
        in.advance();
      }
    }
    if (in.peek_punct(">")) break;
    VORN_TRY(in.parse_punct(","));
  }
  in.advance();
  return {};
}

}  // namespace detail

// The public entry point allows `+`, so `A + Send` on its own is one type.
ParseResult<Type> parse_type(ParseStream& in) { return detail::parse_type(in, true); }

}  // namespace vorn::macros::syntax
