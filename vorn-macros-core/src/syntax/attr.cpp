// Outer and inner attributes and their meta items.

#include "syntax/internal.h"

namespace vorn::macros::syntax {
namespace {

// `#![` fails here because the tree after `#` is `!`, so the two peeks never accept the same
// input.
bool peek_outer_attribute(const ParseStream& in) {
  const TokenTree* next = in.peek(1);
  return in.peek_punct("#") && next != nullptr && next->is_group(Delimiter::Bracket);
}

bool peek_inner_attribute(const ParseStream& in) {
  const TokenTree* bang = in.peek(1);
  const TokenTree* body = in.peek(2);
  return in.peek_punct("#") && bang != nullptr && bang->is_punct('!') && body != nullptr &&
         body->is_group(Delimiter::Bracket);
}

// The caller must have peeked the matching style: the `#`, or `#!` for an inner attribute, is
// skipped unchecked. The bracket has to hold exactly one meta item, and the stored tokens include
// the leading `#`.
ParseResult<Attribute> parse_attribute(ParseStream& in, Attribute::Style style) {
  ParseStream start = in;
  in.advance(style == Attribute::Style::Inner ? 2 : 1);
  Group body = VORN_TRY(in.parse_group(Delimiter::Bracket));
  ParseStream content = ParseStream::content(body);
  Attribute attr;
  attr.style = style;
  attr.meta = VORN_TRY(parse_meta(content));
  VORN_TRY(content.expect_end());
  attr.tokens = detail::consumed_since(in, start);
  return attr;
}

// Stops without an error at the first tree that doesn't begin an attribute of this style, so for
// `#[a] #![b]` the outer run returns one and leaves `#![b]` in the stream.
ParseResult<std::vector<Attribute>> parse_attributes(ParseStream& in, Attribute::Style style) {
  std::vector<Attribute> attrs;
  while (style == Attribute::Style::Outer ? peek_outer_attribute(in) : peek_inner_attribute(in))
    attrs.push_back(VORN_TRY(parse_attribute(in, style)));
  return attrs;
}

// A meta item's path: identifiers (keywords included) separated by `::`, without arguments.
ParseResult<Path> parse_meta_path(ParseStream& in) {
  ParseStream start = in;
  Path path;
  if (detail::peek_path_sep(in)) {
    in.advance(2);
    path.leading_colon = true;
  }
  // Each `::` must be followed by another identifier, so `a::` is an error and not the path `a`.
  while (true) {
    path.segments.push_back(PathSegment{VORN_TRY(in.parse_any_ident()), {}});
    if (!detail::peek_path_sep(in)) break;
    in.advance(2);
  }
  path.tokens = detail::consumed_since(in, start);
  return path;
}

}  // namespace

ParseResult<std::vector<Attribute>> parse_outer_attributes(ParseStream& in) {
  return parse_attributes(in, Attribute::Style::Outer);
}

ParseResult<std::vector<Attribute>> parse_inner_attributes(ParseStream& in) {
  return parse_attributes(in, Attribute::Style::Inner);
}

// What follows the path decides the kind: a visible group gives List, a lone `=` gives NameValue,
// and otherwise the meta stays a Path and the next token is left for the caller.
ParseResult<Meta> parse_meta(ParseStream& in) {
  ParseStream start = in;
  Meta meta;
  meta.path = VORN_TRY(parse_meta_path(in));
  const TokenTree* next = in.peek();
  if (next != nullptr && next->group() != nullptr && !in.peek_group(Delimiter::None) &&
      next->group()->delimiter != Delimiter::None) {
    meta.kind = Meta::Kind::List;
    meta.list = VORN_TRY(in.parse_group(next->group()->delimiter));
  } else if (in.peek_punct("=") && !in.peek_punct("==") && !in.peek_punct("=>")) {
    in.advance();
    meta.kind = Meta::Kind::NameValue;
    meta.value = std::make_shared<const Expr>(VORN_TRY(parse_expr(in)));
  }
  meta.tokens = detail::consumed_since(in, start);
  return meta;
}

// An empty stream gives an empty list, and one trailing comma is accepted.
ParseResult<std::vector<Meta>> parse_meta_list(ParseStream& in) {
  return detail::parse_punctuated(in, parse_meta);
}

}  // namespace vorn::macros::syntax
