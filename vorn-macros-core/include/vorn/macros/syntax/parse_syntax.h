#pragma once
// Parsers for the syntax trees of ast.h. Each consumes what it parses from the stream and, on
// failure, returns the parser's spanned error ("expected `,`", "expected type", ...) at the
// offending token. Nesting deeper than a fixed limit fails with "expression nested too deeply"
// (or "type ..."/"pattern ..."), so hostile input cannot exhaust the stack. Blocks, match arms,
// struct-literal fields and macro bodies are kept as their groups, not parsed inside.

#include <vector>

#include "vorn/macros/parse.h"
#include "vorn/macros/syntax/ast.h"

namespace vorn::macros::syntax {

ParseResult<Path> parse_path(ParseStream& in);      // a path in type position (`Vec<T>`)
// No generic arguments (`a::b`); stops before `<`. Keywords other than `self`, `Self`, `super`,
// `crate` are not segments.
ParseResult<Path> parse_mod_style_path(ParseStream& in);
ParseResult<Type> parse_type(ParseStream& in);
// One expression with full operator precedence; stops before a top-level `,` or `;`. An
// invisible group at the front is an operand of its own (Kind::Group), whatever it holds.
ParseResult<Expr> parse_expr(ParseStream& in);
// Expressions separated by commas, with an optional trailing comma, up to the end of the stream.
ParseResult<std::vector<Expr>> parse_expr_list(ParseStream& in);

ParseResult<std::vector<Attribute>> parse_outer_attributes(ParseStream& in);
ParseResult<std::vector<Attribute>> parse_inner_attributes(ParseStream& in);
// `path`, `path(..)` / `path[..]` / `path{..}`, or `path = expr`; path segments may be keywords.
ParseResult<Meta> parse_meta(ParseStream& in);
// Meta items separated by commas, an optional trailing comma, up to the end of the stream.
ParseResult<std::vector<Meta>> parse_meta_list(ParseStream& in);

// `pub`, `pub(crate)`, `pub(in path)`, or nothing.
ParseResult<TokenStream> parse_visibility(ParseStream& in);
// `<...>` after an item name (empty Generics when absent); the where clause is parsed separately.
ParseResult<Generics> parse_generics(ParseStream& in);
// `where ...` up to (not including) a brace group, `;` or the end; sets generics.where_clause.
ParseResult<void> parse_where_clause(ParseStream& in, Generics& generics);
// One generic parameter, as in `<...>` (used to add parameters to an item's generics).
ParseResult<GenericParam> parse_generic_param(ParseStream& in);

// Not a function: "expected `fn`" at the first token after the attributes, visibility and
// qualifiers. The body must be a brace group.
ParseResult<ItemFn> parse_item_fn(ParseStream& in);
// Not a struct, enum or union: "expected `struct`, `enum`, or `union`". A named struct, enum or
// union takes its where clause before the body, a tuple struct after its fields.
ParseResult<DeriveInput> parse_derive_input(ParseStream& in);

// Parses the whole stream with `parser`, which must consume every token.
template <class F>
auto parse_all(const TokenStream& tokens, F&& parser) -> decltype(parser(std::declval<ParseStream&>())) {
  ParseStream in(tokens);
  auto result = parser(in);
  if (!result) return result;
  if (auto end = in.expect_end(); !end) return unexpected(std::move(end).error());
  return result;
}

}  // namespace vorn::macros::syntax
