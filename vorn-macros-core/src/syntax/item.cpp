// Visibility, function items and derive input (structs, enums, unions).

#include "syntax/internal.h"

namespace vorn::macros::syntax {
namespace {

// `(crate)`, `(self)`, `(super)` or `(in path)` after `pub`.
bool is_restriction(const Group& g) {
  // Works on a stream over the group's content, so the caller's position does not move. The whole
  // content must match: in `pub (u8, u16)` the parentheses are a tuple field's type and have to
  // stay in the stream for the type parser.
  ParseStream content = ParseStream::content(g);
  if (content.peek_ident("in")) {
    content.advance();
    return parse_mod_style_path(content).has_value() && content.empty();
  }
  if (content.peek_ident("crate") || content.peek_ident("self") || content.peek_ident("super")) {
    content.advance();
    return content.empty();
  }
  return false;
}

// `self`, `mut self`, `&self`, `&'a mut self`, each optionally `: Type` for the first two.
bool parse_receiver(ParseStream& in) {
  // Looks ahead on a copy and commits it only once a receiver is certain. For `mut y: u8` the copy
  // passes `mut`, finds no `self` and is dropped, so parse_pattern still sees the `mut`.
  ParseStream ahead = in;
  if (ahead.peek_punct("&")) {
    ahead.advance();
    // A lifetime is two tokens, the quote and the name.
    if (ahead.peek_lifetime()) ahead.advance(2);
  }
  if (ahead.peek_ident("mut")) ahead.advance();
  if (!ahead.peek_ident("self")) return false;
  ahead.advance();
  if (detail::peek_path_sep(ahead)) return false;  // `self::T` starts a path
  in = ahead;
  return true;
}

ParseResult<FnArg> parse_fn_arg(ParseStream& in) {
  // Taken before the attributes, so that arg.tokens includes them.
  ParseStream start = in;
  FnArg arg;
  arg.attrs = VORN_TRY(parse_outer_attributes(in));
  if (in.peek_punct("...")) {
    // `...` arrives as three punctuation tokens.
    in.advance(3);
  } else if (!parse_receiver(in)) {
    VORN_TRY(detail::parse_pattern(in, false));
    VORN_TRY(in.parse_punct(":"));
    // Covers a named variadic argument such as `args: ...`, where no type follows the colon.
    if (in.peek_punct("...")) {
      in.advance(3);
    } else {
      VORN_TRY(detail::parse_type(in, true));
    }
  } else if (in.peek_punct(":") && !in.peek_punct("::")) {
    in.advance();
    VORN_TRY(detail::parse_type(in, true));
  }
  arg.tokens = detail::consumed_since(in, start);
  return arg;
}

ParseResult<Field> parse_field(ParseStream& in, bool named) {
  ParseStream start = in;
  Field field;
  field.attrs = VORN_TRY(parse_outer_attributes(in));
  field.vis = VORN_TRY(parse_visibility(in));
  // Tuple fields have neither name nor colon, so `ident` stays unset for them.
  if (named) {
    field.ident = VORN_TRY(in.parse_ident());
    VORN_TRY(in.parse_punct(":"));
  }
  // A type may end in a `>` that is joint with the next token, as in `Vec<u8>,`, so the field's
  // slice below goes through consumed_since.
  field.ty = VORN_TRY(detail::parse_type(in, true));
  field.tokens = detail::consumed_since(in, start);
  return field;
}

// A `{ named }` or `( unnamed )` field group.
ParseResult<Fields> parse_fields(ParseStream& in, Delimiter d) {
  ParseStream start = in;
  Group g = VORN_TRY(in.parse_group(d));
  Fields fields;
  fields.kind = d == Delimiter::Brace ? Fields::Kind::Named : Fields::Kind::Unnamed;
  ParseStream content = ParseStream::content(g);
  bool named = fields.kind == Fields::Kind::Named;
  fields.fields = VORN_TRY(detail::parse_punctuated(content, [named](ParseStream& s) { return parse_field(s, named); }));
  // The slice is exactly one group token, so there is no trailing punctuation to make alone, and
  // plain since() is enough.
  fields.tokens = in.since(start);
  return fields;
}

ParseResult<Variant> parse_variant(ParseStream& in) {
  ParseStream start = in;
  Variant variant;
  variant.attrs = VORN_TRY(parse_outer_attributes(in));
  // A visibility is accepted and its result dropped, but its tokens remain in variant.tokens
  // because `start` lies before it.
  VORN_TRY(parse_visibility(in));
  variant.ident = VORN_TRY(in.parse_ident());
  if (in.peek_group(Delimiter::Brace)) {
    variant.fields = VORN_TRY(parse_fields(in, Delimiter::Brace));
  } else if (in.peek_group(Delimiter::Parenthesis)) {
    variant.fields = VORN_TRY(parse_fields(in, Delimiter::Parenthesis));
  }
  // Comes after the field group, so `C { x: i32 } = 3` gets both fields and a discriminant.
  // Without a group, `fields` keeps its default state.
  if (in.peek_punct("=") && !in.peek_punct("==") && !in.peek_punct("=>")) {
    in.advance();
    variant.discriminant = VORN_TRY(parse_expr(in));
  }
  variant.tokens = detail::consumed_since(in, start);
  return variant;
}

ParseResult<void> parse_struct_body(ParseStream& in, DeriveInput& input) {
  // The where clause precedes a braced body but follows a tuple body, so it is tried here and
  // again after the parentheses. Once a clause has been read here, parentheses are no longer
  // accepted and `struct S<T> where T: X (T);` ends in the error at the bottom.
  VORN_TRY(parse_where_clause(in, input.generics));
  bool has_where = input.generics.where_clause.has_value();
  if (!has_where && in.peek_group(Delimiter::Parenthesis)) {
    input.fields = VORN_TRY(parse_fields(in, Delimiter::Parenthesis));
    VORN_TRY(parse_where_clause(in, input.generics));
    VORN_TRY(in.parse_punct(";"));
    return {};
  }
  if (in.peek_group(Delimiter::Brace)) {
    input.fields = VORN_TRY(parse_fields(in, Delimiter::Brace));
    return {};
  }
  // A unit struct: `input.fields` is left as it was constructed.
  if (in.peek_punct(";")) {
    in.advance();
    return {};
  }
  // The message lists what could still follow, so it drops `where` and parentheses once a where
  // clause has been read.
  return unexpected(in.error(has_where ? "expected one of: curly braces, `;`"
                                       : "expected one of: `where`, parentheses, curly braces, `;`"));
}

ParseResult<void> parse_enum_body(ParseStream& in, DeriveInput& input) {
  VORN_TRY(parse_where_clause(in, input.generics));
  Group body = VORN_TRY(in.parse_group(Delimiter::Brace));
  ParseStream content = ParseStream::content(body);
  input.variants = VORN_TRY(detail::parse_punctuated(content, parse_variant));
  return {};
}

}  // namespace

ParseResult<TokenStream> parse_visibility(ParseStream& in) {
  ParseStream start = in;
  // No `pub` is not an error: the result is an empty stream and nothing is consumed.
  if (!in.peek_ident("pub")) return TokenStream{};
  in.advance();
  // The parentheses are consumed only when they hold a restriction. `pub(crate) u8` takes both
  // tokens, while `pub (u8, u16)` takes just `pub`.
  if (in.peek_group(Delimiter::Parenthesis) && is_restriction(*in.peek()->group())) in.advance();
  return in.since(start);
}

ParseResult<ItemFn> parse_item_fn(ParseStream& in) {
  ParseStream start = in;
  ItemFn item;
  item.attrs = VORN_TRY(parse_outer_attributes(in));
  item.vis = VORN_TRY(parse_visibility(in));
  // Each qualifier is optional but the order is fixed: const, async, unsafe or safe, extern. One
  // out of order is not consumed here, so `unsafe const fn` fails at `const` with the `fn` keyword
  // expected.
  ParseStream qualifiers_start = in;
  if (in.peek_ident("const")) in.advance();
  if (in.peek_ident("async")) in.advance();
  if (in.peek_ident("unsafe") || in.peek_ident("safe")) in.advance();
  if (in.peek_ident("extern")) {
    in.advance();
    // The ABI string is optional, as in `extern fn`.
    if (in.peek_literal()) in.advance();
  }
  item.qualifiers = in.since(qualifiers_start);
  VORN_TRY(in.parse_keyword("fn"));
  item.name = VORN_TRY(in.parse_ident());
  item.generics = VORN_TRY(parse_generics(in));
  Group params = VORN_TRY(in.parse_group(Delimiter::Parenthesis));
  ParseStream content = ParseStream::content(params);
  item.inputs = VORN_TRY(detail::parse_punctuated(content, parse_fn_arg));
  if (in.peek_punct("->")) {
    // Marked before the arrow, so `output` holds `-> R` rather than just `R`. It stays empty when
    // there is no arrow.
    ParseStream output_start = in;
    in.advance(2);
    VORN_TRY(detail::parse_type(in, true));
    item.output = detail::consumed_since(in, output_start);
  }
  // The clause stands after the return type, but it is stored in the generics that were parsed
  // before the parameters.
  VORN_TRY(parse_where_clause(in, item.generics));
  // A body is required, so a bare signature ending in `;` fails here. It also means the function's
  // slice ends in a brace group and needs no consumed_since.
  item.body = VORN_TRY(detail::parse_block(in));
  item.tokens = in.since(start);
  return item;
}

ParseResult<DeriveInput> parse_derive_input(ParseStream& in) {
  ParseStream start = in;
  DeriveInput input;
  input.attrs = VORN_TRY(parse_outer_attributes(in));
  input.vis = VORN_TRY(parse_visibility(in));
  if (in.peek_ident("struct") || in.peek_ident("union")) {
    input.data = in.peek_ident("struct") ? DeriveInput::Data::Struct : DeriveInput::Data::Union;
  } else if (in.peek_ident("enum")) {
    input.data = DeriveInput::Data::Enum;
  } else {
    // Raised before the keyword is consumed, so the error points at the offending token, such as
    // `fn` or `trait`.
    return unexpected(in.error("expected `struct`, `enum`, or `union`"));
  }
  in.advance();
  input.ident = VORN_TRY(in.parse_ident());
  input.generics = VORN_TRY(parse_generics(in));
  switch (input.data) {
    case DeriveInput::Data::Struct:
      VORN_TRY(parse_struct_body(in, input));
      break;
    case DeriveInput::Data::Enum:
      VORN_TRY(parse_enum_body(in, input));
      break;
    case DeriveInput::Data::Union:
      // A union takes its where clause before the body and accepts only braces, so `union U(u8);`
      // fails at the parenthesis.
      VORN_TRY(parse_where_clause(in, input.generics));
      input.fields = VORN_TRY(parse_fields(in, Delimiter::Brace));
      break;
  }
  input.tokens = in.since(start);
  return input;
}

}  // namespace vorn::macros::syntax
