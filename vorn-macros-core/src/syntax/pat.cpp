// Patterns, as far as closures, `let`, `for` and function parameters need them: they are parsed
// for their extent and kept as tokens.

#include "syntax/internal.h"

namespace vorn::macros::syntax::detail {
namespace {

// peek_punct also matches the first half of a longer operator, so `||` and `|=` are ruled out and
// a pattern ends before them.
bool peek_alternative_bar(const ParseStream& in) {
  return in.peek_punct("|") && !in.peek_punct("||") && !in.peek_punct("|=");
}

// A range bound follows: a literal, `-literal`, or a path.
bool peek_range_bound(const ParseStream& in) {
  return in.peek_literal() || in.peek_punct("-") || peek_path_sep(in) || peek_path_ident(in) ||
         (in.peek_punct("<") && !in.peek_punct("<="));
}

ParseResult<void> parse_range_bound(ParseStream& in) {
  if (in.peek_punct("-")) in.advance();
  if (in.peek_literal()) {
    in.advance();
    return {};
  }
  if (in.peek_punct("<")) return parse_qualified_path(in, PathStyle::Expr);
  VORN_TRY(parse_path_with_style(in, PathStyle::Expr));
  return {};
}

// `..`, `..=` or `...` after a range start; `..` may stand without an end.
ParseResult<void> parse_range_rest(ParseStream& in) {
  // The longer operators are tested first because both begin with `..`. Each operator character is
  // a token of its own, hence the steps of 3 and 2.
  if (in.peek_punct("..=") || in.peek_punct("...")) {
    in.advance(3);
    return parse_range_bound(in);
  }
  in.advance(2);
  // In `[1.., x]` a comma follows the operator, so the range ends there without a bound.
  if (peek_range_bound(in)) return parse_range_bound(in);
  return {};
}

// Also true for `..=` and `...`, which start with the same two characters; parse_range_rest tells
// them apart.
bool peek_range_op(const ParseStream& in) { return in.peek_punct(".."); }

// The contents of a `(..)` or `[..]` pattern group: patterns separated by commas.
ParseResult<void> parse_pattern_list(const Group& g) {
  // Reads a separate stream over the group's contents, as the caller's stream has already moved
  // past the whole group. Each element may hold `|` alternatives, since the commas and the group
  // bound it.
  ParseStream content = ParseStream::content(g);
  return parse_comma_separated(content, [](ParseStream& s) { return parse_pattern(s, true); });
}

// Parses the path first and lets the token after it decide the form: `!` a macro call, `(` a tuple
// struct, `{` a struct, `..` a range. With none of these the path alone is the pattern.
ParseResult<void> parse_path_pattern(ParseStream& in) {
  if (in.peek_punct("<")) {
    VORN_TRY(parse_qualified_path(in, PathStyle::Expr));
  } else {
    VORN_TRY(parse_path_with_style(in, PathStyle::Expr));
  }
  // In `A != b` the operator belongs to whatever follows the pattern, so it is left in the stream.
  if (in.peek_punct("!") && !in.peek_punct("!=")) {
    in.advance();
    const TokenTree* body = in.peek();
    if (body == nullptr || body->group() == nullptr)
      return unexpected(in.error("expected parentheses, square brackets or curly braces"));
    in.advance();
    return {};
  }
  if (in.peek_group(Delimiter::Parenthesis)) return parse_pattern_list(VORN_TRY(in.parse_group(Delimiter::Parenthesis)));
  if (in.peek_group(Delimiter::Brace)) {
    in.advance();  // field patterns are kept as tokens
    return {};
  }
  if (peek_range_op(in)) return parse_range_rest(in);
  return {};
}

// `ref mut x @ pat`, `x`, `mut self`.
ParseResult<void> parse_binding_pattern(ParseStream& in) {
  if (in.peek_ident("ref")) in.advance();
  if (in.peek_ident("mut")) in.advance();
  // `self` is a keyword, so it is stepped over directly; another name goes through parse_ident,
  // which reports a missing one.
  if (!in.peek_ident("self")) VORN_TRY(in.parse_ident());
  else in.advance();
  if (in.peek_punct("@")) {
    in.advance();
    // Alternatives are off because `@` binds tighter than `|`: in `x @ 1 | 2` the subpattern is
    // `1`, and `| 2` is left to the enclosing pattern.
    return parse_pattern(in, false);
  }
  return {};
}

// A lone identifier that binds, as opposed to the start of a path, struct or tuple-struct pattern.
bool peek_binding(const ParseStream& in) {
  if (in.peek_ident("ref") || in.peek_ident("mut")) return true;
  if (!peek_path_ident(in)) return false;
  // Looks ahead on a copy, so `in` does not move. `x` followed by a comma binds, while `a::B`,
  // `Some(x)`, `S { y }`, `m!(..)` and `A..=B` go on to parse_path_pattern.
  ParseStream ahead = in;
  ahead.advance();
  return !peek_path_sep(ahead) && !ahead.peek_group(Delimiter::Parenthesis) && !ahead.peek_group(Delimiter::Brace) &&
         !(ahead.peek_punct("!") && !ahead.peek_punct("!=")) && !peek_range_op(ahead);
}

ParseResult<void> parse_single_pattern(ParseStream& in) {
  // The group's own bounds make `|` unambiguous inside it, so alternatives are allowed even when
  // the caller forbids them. It must hold exactly one pattern; leftover tokens are an error.
  if (in.peek_group(Delimiter::None)) {
    Group g = VORN_TRY(in.parse_group(Delimiter::None));
    ParseStream content = ParseStream::content(g);
    VORN_TRY(parse_pattern(content, true));
    return content.expect_end();
  }
  if (in.peek_ident("_")) {
    in.advance();
    return {};
  }
  // Takes a single `&`. For `&&x` the recursive call takes the second one.
  if (in.peek_punct("&")) {
    in.advance();
    if (in.peek_ident("mut")) in.advance();
    return parse_pattern(in, false);
  }
  if (in.peek_ident("box")) {
    in.advance();
    return parse_pattern(in, false);
  }
  // A `-` starts a pattern only when a literal comes right after it.
  if (in.peek_literal() || (in.peek_punct("-") && in.peek(1) != nullptr && in.peek(1)->literal() != nullptr)) {
    VORN_TRY(parse_range_bound(in));
    if (peek_range_op(in)) return parse_range_rest(in);
    return {};
  }
  if (in.peek_punct("..")) {
    if (in.peek_punct("..=")) {
      in.advance(3);
      return parse_range_bound(in);
    }
    // In `(a, .., b)` no bound follows, so `..` stands alone as the rest pattern; in `..5` it
    // opens a range.
    in.advance(2);
    if (peek_range_bound(in)) return parse_range_bound(in);
    return {};
  }
  if (in.peek_group(Delimiter::Parenthesis)) return parse_pattern_list(VORN_TRY(in.parse_group(Delimiter::Parenthesis)));
  if (in.peek_group(Delimiter::Bracket)) return parse_pattern_list(VORN_TRY(in.parse_group(Delimiter::Bracket)));
  if (in.peek_ident("const") && in.peek(1) != nullptr && in.peek(1)->is_group(Delimiter::Brace)) {
    in.advance(2);
    return {};
  }
  // Must come after the tests for `_` and `box`, which would otherwise be candidates for plain
  // names, and before the path branch, which would accept a lone name too.
  if (peek_binding(in)) return parse_binding_pattern(in);
  if (peek_path_sep(in) || peek_path_ident(in) || (in.peek_punct("<") && !in.peek_punct("<=")))
    return parse_path_pattern(in);
  return unexpected(in.error("expected pattern"));
}

}  // namespace

// Nested patterns come back through this function, so the guard held here bounds the recursion and
// turns excessive nesting into an error. With `alternatives` false, parsing stops before a
// top-level `|`.
ParseResult<void> parse_pattern(ParseStream& in, bool alternatives) {
  DepthGuard guard;
  if (!guard.ok()) return unexpected(in.error(kPatternTooDeep));
  if (!alternatives) return parse_single_pattern(in);
  // A bar may also precede the first alternative, as in `| A | B`.
  if (peek_alternative_bar(in)) in.advance();
  VORN_TRY(parse_single_pattern(in));
  while (peek_alternative_bar(in)) {
    in.advance();
    VORN_TRY(parse_single_pattern(in));
  }
  return {};
}

}  // namespace vorn::macros::syntax::detail
