// Generic parameters, where clauses and the three views an implementation header prints.

#include "syntax/internal.h"

namespace vorn::macros::syntax {
namespace {

using ParamKind = GenericParam::Kind;

// `'a + 'b` (possibly empty, a trailing `+` allowed).
ParseResult<void> parse_lifetime_bounds(ParseStream& in) {
  // Finding no lifetime ends the loop without an error, which is how both an empty list and a
  // trailing `+` pass: after `'a +` the next peek fails and the loop is done. Without a `+` the
  // remaining tokens are left to the caller.
  while (in.peek_lifetime()) {
    VORN_TRY(in.parse_lifetime());
    if (!in.peek_punct("+")) break;
    in.advance();
  }
  return {};
}

// A const parameter's default: a literal, `-literal`, a block or a path.
ParseResult<void> parse_const_default(ParseStream& in) {
  if (in.peek_punct("-")) in.advance();
  // `true` and `false` are identifier tokens, so the literal check does not cover them.
  if (in.peek_literal() || in.peek_group(Delimiter::Brace) || in.peek_ident("true") ||
      in.peek_ident("false")) {
    in.advance();
    return {};
  }
  VORN_TRY(parse_path(in));
  return {};
}

// Only validates and advances; the caller cuts the predicate's tokens out of the stream
// afterwards. A leading lifetime selects the `'a: 'b + 'c` form, whose bounds can only be
// lifetimes. Anything else is a type predicate, optionally introduced by `for<'a>`.
ParseResult<void> parse_predicate(ParseStream& in) {
  if (in.peek_lifetime()) {
    VORN_TRY(in.parse_lifetime());
    VORN_TRY(in.parse_punct(":"));
    return parse_lifetime_bounds(in);
  }
  VORN_TRY(detail::parse_bound_lifetimes(in));
  VORN_TRY(detail::parse_type(in, true));
  VORN_TRY(in.parse_punct(":"));
  return detail::parse_bounds(in, true, true);
}

TokenStream comma() { return make_puncts(","); }

// `<` the pieces `>`, comma-separated; nothing when there are no pieces.
TokenStream angle_list(const std::vector<TokenStream>& pieces) {
  TokenStream out;
  if (pieces.empty()) return out;
  out.append(make_puncts("<"));
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.append(comma());
    out.append(pieces[i]);
  }
  out.append(make_puncts(">"));
  return out;
}

// The parameters in print order: lifetimes first, the others after them, each in source order.
std::vector<const GenericParam*> print_order(const std::vector<GenericParam>& params) {
  // The pointers refer into params, so the result is valid only while that vector is alive and
  // unchanged. For `T, 'a, const N: usize, 'b` the order is `'a, 'b, T, N`.
  std::vector<const GenericParam*> out;
  for (const GenericParam& p : params)
    if (p.kind == ParamKind::Lifetime) out.push_back(&p);
  for (const GenericParam& p : params)
    if (p.kind != ParamKind::Lifetime) out.push_back(&p);
  return out;
}

}  // namespace

// Prints the declaring form for `impl<...>`, with attributes and bounds but without defaults,
// which Rust does not allow there. `<T: Clone = u8, const N: usize = 3>` becomes `<T: Clone, const
// N: usize>`. A parameter written `T:` with no bounds loses its colon.
TokenStream Generics::impl_generics() const {
  std::vector<TokenStream> pieces;
  for (const GenericParam* p : print_order(params)) {
    TokenStream piece;
    for (const Attribute& a : p->attrs) piece.append(a.tokens);
    if (p->kind == ParamKind::Const) piece.push(make_ident("const"));
    piece.append(p->name);
    if (p->kind == ParamKind::Const) {
      piece.append(make_puncts(":"));
      piece.append(p->const_type);
    } else if (!p->bounds.empty()) {
      piece.append(make_puncts(":"));
      piece.append(p->bounds);
    }
    pieces.push_back(std::move(piece));
  }
  return angle_list(pieces);
}

// Names only, as arguments for the type: `<T: Clone, const N: usize>` becomes `<T, N>`. It must
// use the same ordering as impl_generics so that both lists agree.
TokenStream Generics::type_generics() const {
  std::vector<TokenStream> pieces;
  for (const GenericParam* p : print_order(params)) pieces.push_back(p->name);
  return angle_list(pieces);
}

// A clause without predicates prints nothing, not a lone `where`. The keyword keeps the span
// stored in the clause, and no trailing comma is added.
TokenStream Generics::where_clause_tokens() const {
  TokenStream out;
  if (!where_clause || where_clause->predicates.empty()) return out;
  out.push(make_ident("where", where_clause->where_span));
  for (size_t i = 0; i < where_clause->predicates.size(); ++i) {
    if (i > 0) out.append(comma());
    out.append(where_clause->predicates[i]);
  }
  return out;
}

// Creates the clause on first use, with the call site as span because no `where` was written in
// the source. Later predicates go after the existing ones.
void Generics::add_predicate(TokenStream predicate) {
  if (!where_clause) where_clause = WhereClause{Span::call_site(), {}};
  where_clause->predicates.push_back(std::move(predicate));
}

ParseResult<GenericParam> parse_generic_param(ParseStream& in) {
  GenericParam param;
  param.attrs = VORN_TRY(parse_outer_attributes(in));
  // Copying the stream marks a position; since() later returns the tokens consumed from there.
  // Taking the mark after the attributes keeps them out of the name.
  ParseStream name_start = in;
  if (in.peek_lifetime()) {
    param.kind = ParamKind::Lifetime;
    param.ident = VORN_TRY(detail::parse_lifetime_ident(in));
    param.name = in.since(name_start);
    if (detail::peek_single_colon(in)) {
      in.advance();
      ParseStream bounds_start = in;
      VORN_TRY(parse_lifetime_bounds(in));
      param.bounds = detail::consumed_since(in, bounds_start);
    }
    return param;
  }
  if (in.peek_ident("const")) {
    in.advance();
    param.kind = ParamKind::Const;
    // The mark is moved past `const`, so the name is `N` and not `const N`. impl_generics adds the
    // keyword itself, and type_generics must not print it.
    name_start = in;
    param.ident = VORN_TRY(in.parse_ident());
    param.name = in.since(name_start);
    VORN_TRY(in.parse_punct(":"));
    ParseStream type_start = in;
    VORN_TRY(detail::parse_type(in, true));
    param.const_type = detail::consumed_since(in, type_start);
    if (detail::peek_single_eq(in)) {
      in.advance();
      ParseStream default_start = in;
      VORN_TRY(parse_const_default(in));
      param.default_value = detail::consumed_since(in, default_start);
    }
    return param;
  }
  param.kind = ParamKind::Type;
  param.ident = VORN_TRY(in.parse_ident());
  param.name = in.since(name_start);
  if (detail::peek_single_colon(in)) {
    in.advance();
    ParseStream bounds_start = in;
    VORN_TRY(detail::parse_bounds(in, true, true));
    param.bounds = detail::consumed_since(in, bounds_start);
  }
  // Checked whether or not there were bounds, so `T = u8` and `T: Clone = u8` both work. The
  // default is kept apart from the bounds, which lets the printed views leave it out.
  if (detail::peek_single_eq(in)) {
    in.advance();
    ParseStream default_start = in;
    VORN_TRY(detail::parse_type(in, true));
    param.default_value = detail::consumed_since(in, default_start);
  }
  return param;
}

ParseResult<Generics> parse_generics(ParseStream& in) {
  Generics generics;
  // Generics are optional: without an opening `<` the result is empty and nothing is consumed.
  // `<=` is ruled out explicitly so that the operator does not open a list.
  if (!in.peek_punct("<") || in.peek_punct("<=")) return generics;
  in.advance();
  // Testing for `>` before each parameter accepts both `<>` and a trailing comma. Input that ends
  // early fails inside the parameter or comma parser.
  while (!in.peek_punct(">")) {
    generics.params.push_back(VORN_TRY(parse_generic_param(in)));
    if (in.peek_punct(">")) break;
    VORN_TRY(in.parse_punct(","));
  }
  in.advance();
  return generics;
}

ParseResult<void> parse_where_clause(ParseStream& in, Generics& generics) {
  if (!in.peek_ident("where")) return {};
  WhereClause clause{in.next().span(), {}};
  // The stop tokens are tested again after each comma, which permits a trailing comma and a
  // `where` with no predicates. A predicate not followed by a comma ends the clause, leaving
  // whatever comes next to the caller.
  while (!in.empty() && !in.peek_group(Delimiter::Brace) && !in.peek_punct(";")) {
    ParseStream start = in;
    VORN_TRY(parse_predicate(in));
    clause.predicates.push_back(detail::consumed_since(in, start));
    if (!in.peek_punct(",")) break;
    in.advance();
  }
  // Stored only once all predicates have parsed, so an error leaves generics as it was. This
  // replaces an existing clause, so call add_predicate after parsing, not before.
  generics.where_clause = std::move(clause);
  return {};
}

}  // namespace vorn::macros::syntax
