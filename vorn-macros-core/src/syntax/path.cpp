// Paths in type, expression and module style, qualified paths and generic arguments.

#include "syntax/internal.h"

namespace vorn::macros::syntax {

bool Path::is_ident(std::string_view name) const {
  const Ident* id = get_ident();
  return id != nullptr && !id->raw && id->name == name;
}

const Ident* Path::get_ident() const {
  if (leading_colon || segments.size() != 1 || !segments[0].arguments.empty()) return nullptr;
  return &segments[0].ident;
}

namespace detail {
namespace {

// A const generic argument: a literal, a negated literal or a block.
bool parse_const_argument(ParseStream& in) {
  if (in.peek_literal() || in.peek_ident("true") || in.peek_ident("false") ||
      in.peek_group(Delimiter::Brace)) {
    in.advance();
    return true;
  }
  if (in.peek_punct("-") && in.peek(1) != nullptr && in.peek(1)->literal() != nullptr) {
    in.advance(2);
    return true;
  }
  return false;
}

// A generic argument that is a type, or a binding `Item = T`, `Item<'a> = T`, `N = 3`,
// `Item: Bound`, whose name is first parsed as a type.
ParseResult<void> parse_type_or_binding(ParseStream& in) {
  Type ty = VORN_TRY(parse_type(in, true));
  bool name_only = ty.path && !ty.path->leading_colon && ty.path->segments.size() == 1;
  if (name_only && peek_single_eq(in)) {
    in.advance();
    if (!parse_const_argument(in)) VORN_TRY(parse_type(in, true));
  } else if (name_only && peek_single_colon(in)) {
    in.advance();
    VORN_TRY(parse_bounds(in, true, true));
  }
  return {};
}

ParseResult<void> parse_generic_argument(ParseStream& in) {
  if (in.peek_lifetime()) {
    VORN_TRY(in.parse_lifetime());
    return {};
  }
  if (parse_const_argument(in)) return {};
  return parse_type_or_binding(in);
}

bool peek_angle_open(const ParseStream& in) {
  return in.peek_punct("<") && !in.peek_punct("<=") && !in.peek_punct("<-");
}

ParseResult<void> parse_segment_arguments(ParseStream& in, PathStyle style) {
  if (style == PathStyle::Mod) return {};
  if (peek_path_sep(in) && in.peek(2) != nullptr && in.peek(2)->is_punct('<')) {
    in.advance(2);
    return parse_generic_arguments(in);
  }
  if (style != PathStyle::Type) return {};
  if (peek_angle_open(in)) return parse_generic_arguments(in);
  if (in.peek_group(Delimiter::Parenthesis)) return parse_fn_inputs_and_output(in, skip_type);
  return {};
}

// The error for a missing path segment: the identifier parser's own ("found keyword ...").
SpannedError segment_error(const ParseStream& in) {
  ParseStream probe = in;
  auto id = probe.parse_ident();
  return id ? in.error("expected identifier") : std::move(id).error();
}

// Segments after the leading `::` (if any), appended to `path`.
ParseResult<void> parse_segments(ParseStream& in, PathStyle style, Path& path) {
  while (true) {
    if (!peek_path_ident(in)) return unexpected(segment_error(in));
    PathSegment segment;
    segment.ident = *in.next().ident();
    ParseStream args_start = in;
    VORN_TRY(parse_segment_arguments(in, style));
    segment.arguments = consumed_since(in, args_start);
    path.segments.push_back(std::move(segment));
    if (!peek_path_sep(in)) return {};
    // `a::<T>` was taken above; `::` now continues the path.
    in.advance(2);
  }
}

}  // namespace

// Nested paths recurse through parse_type, which bounds the depth.
ParseResult<Path> parse_path_with_style(ParseStream& in, PathStyle style) {
  ParseStream start = in;
  Path path;
  if (peek_path_sep(in)) {
    in.advance(2);
    path.leading_colon = true;
  }
  VORN_TRY(parse_segments(in, style, path));
  path.tokens = consumed_since(in, start);
  return path;
}

ParseResult<void> parse_qualified_path(ParseStream& in, PathStyle style) {
  VORN_TRY(in.parse_punct("<"));
  VORN_TRY(parse_type(in, true));
  if (in.peek_ident("as")) {
    in.advance();
    VORN_TRY(parse_path_with_style(in, PathStyle::Type));
  }
  VORN_TRY(in.parse_punct(">"));
  VORN_TRY(in.parse_punct("::"));
  Path rest;
  VORN_TRY(parse_segments(in, style, rest));
  return {};
}

ParseResult<void> parse_generic_arguments(ParseStream& in) {
  VORN_TRY(in.parse_punct("<"));
  // A `>` that is the first half of `>>`, `>=` or `>>=` closes these arguments alone.
  while (!in.peek_punct(">")) {
    VORN_TRY(parse_generic_argument(in));
    if (in.peek_punct(">")) break;
    VORN_TRY(in.parse_punct(","));
  }
  in.advance();
  return {};
}

}  // namespace detail

ParseResult<Path> parse_path(ParseStream& in) {
  return detail::parse_path_with_style(in, detail::PathStyle::Type);
}

ParseResult<Path> parse_mod_style_path(ParseStream& in) {
  return detail::parse_path_with_style(in, detail::PathStyle::Mod);
}

}  // namespace vorn::macros::syntax
