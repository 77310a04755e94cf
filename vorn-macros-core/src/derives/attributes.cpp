#include "derives/attributes.h"

#include <functional>

#include "derives/type_text.h"
#include "vorn/macros/syntax/literal.h"
#include "vorn/macros/syntax/parse_syntax.h"

namespace vorn::macros::derives {

namespace {

using syntax::Attribute;
using syntax::DeriveInput;
using syntax::Meta;

constexpr std::string_view kDuplicate = "duplicate attribute";
constexpr std::string_view kUnexpectedAttribute = "unexpected attribute";
constexpr std::string_view kUnexpectedRenameAllValue = "unexpected value for rename_all";
constexpr std::string_view kJsonWithFlatten = "Cannot use `json` and `flatten` together on the same field";
constexpr std::string_view kUnknownJsonArgument =
    "Unrecognized `json` attribute. Valid values are `json` or `json(nullable)`";
constexpr std::string_view kUnexpectedTransparent = "unexpected #[vorn(transparent)]";
constexpr std::string_view kUnexpectedRenameAll = "unexpected #[vorn(rename_all = ..)]";
constexpr std::string_view kUnexpectedRepr = "unexpected #[repr(..)]";
constexpr std::string_view kUnexpectedRename = "unexpected #[vorn(rename = ..)]";

SpannedError error_at(const TokenStream& tokens, std::string_view message) {
  return SpannedError::spanned(tokens, std::string(message));
}

// The path is exactly the one identifier `name`: no `::`, no arguments, not raw.
bool path_is(const syntax::Path& path, std::string_view name) {
  return !path.leading_colon && path.segments.size() == 1 && path.segments[0].arguments.empty() &&
         !path.segments[0].ident.raw && path.segments[0].ident.name == name;
}

// The `=` of a name-value attribute (the path's span when it cannot be found).
TokenStream eq_token(const Meta& meta) {
  for (size_t i = meta.path.tokens.size(); i < meta.tokens.size(); ++i) {
    if (meta.tokens[i].is_punct('=')) return TokenStream({meta.tokens[i]});
  }
  return meta.path.tokens;
}

// The parenthesised arguments of `#[name(...)]`, or the error for the other two forms.
ParseResult<const Group*> require_list(const Attribute& attr, std::string_view name) {
  const Meta& meta = attr.meta;
  if (meta.kind == Meta::Kind::List && meta.list && meta.list->delimiter == Delimiter::Parenthesis) {
    return &*meta.list;
  }
  if (meta.kind == Meta::Kind::NameValue) {
    return unexpected(error_at(eq_token(meta), "expected parentheses: #[" + std::string(name) + "(...)]"));
  }
  const TokenStream& at = meta.kind == Meta::Kind::List && meta.list ? meta.tokens : meta.path.tokens;
  return unexpected(error_at(at, "expected attribute arguments in parentheses: #[" + std::string(name) + "(...)]"));
}

// The path that starts one item of a nested attribute list: identifiers (keywords too) joined by
// `::`, with an optional leading `::`.
struct NestedPath {
  TokenStream tokens;
  std::optional<Ident> single;  // the one identifier, when that is all the path is

  bool is(std::string_view key) const { return single && !single->raw && single->name == key; }
};

ParseResult<Ident> parse_path_ident(ParseStream& in) {
  const TokenTree* t = in.peek();
  if (t && t->ident()) {
    Ident ident = *t->ident();
    in.advance();
    return ident;
  }
  return unexpected(in.error("expected identifier"));
}

ParseResult<NestedPath> parse_nested_path(ParseStream& in) {
  const TokenTree* t = in.peek();
  if (t && t->literal()) return unexpected(in.error("unexpected literal in nested attribute, expected ident"));
  if (!t || (!t->ident() && !in.peek_punct("::"))) {
    return unexpected(in.error("unexpected token in nested attribute, expected ident"));
  }
  ParseStream start = in;
  bool leading_colon = false;
  if (in.peek_punct("::")) {
    VORN_TRY(in.parse_punct("::"));
    leading_colon = true;
  }
  Ident first = VORN_TRY(parse_path_ident(in));
  size_t segments = 1;
  while (in.peek_punct("::")) {
    VORN_TRY(in.parse_punct("::"));
    VORN_TRY(parse_path_ident(in));
    ++segments;
  }
  NestedPath path{in.since(start), std::nullopt};
  if (!leading_colon && segments == 1) path.single = std::move(first);
  return path;
}

// Calls `item` for each comma-separated item of `#[attr(...)]`; `item` consumes what follows
// the item's path.
using NestedItem = std::function<ParseResult<void>(const NestedPath&, ParseStream&)>;

ParseResult<void> parse_nested(const Group& group, const NestedItem& item) {
  ParseStream in = ParseStream::content(group);
  while (!in.empty()) {
    NestedPath path = VORN_TRY(parse_nested_path(in));
    VORN_TRY(item(path, in));
    if (in.empty()) break;
    if (!in.peek_punct(",")) return unexpected(in.error("expected `,`"));
    VORN_TRY(in.parse_punct(","));
  }
  return {};
}

// `= "text"` after a key: the literal's value and its token.
struct StrValue {
  std::string value;
  TokenStream literal;
};

ParseResult<StrValue> parse_str_value(ParseStream& in) {
  if (!in.peek_punct("=")) return unexpected(SpannedError(in.span(), "expected `=`"));
  VORN_TRY(in.parse_punct("="));
  ParseStream before = in;
  std::string value = VORN_TRY(syntax::parse_lit_str(in));
  return StrValue{std::move(value), in.since(before)};
}

// A flag given twice is refused at the attribute that repeats it.
ParseResult<void> set_flag_once(bool& flag, const Attribute& attr) {
  if (flag) return unexpected(error_at(attr.tokens, kDuplicate));
  flag = true;
  return {};
}

ParseResult<void> parse_container_vorn(const Attribute& attr, VornContainerAttributes& out) {
  const Group* list = VORN_TRY(require_list(attr, keys::kVorn));
  return parse_nested(*list, [&](const NestedPath& path, ParseStream& in) -> ParseResult<void> {
    if (path.is(keys::kTransparent)) return set_flag_once(out.transparent, attr);
    if (path.is(keys::kNoPgArray)) return set_flag_once(out.no_pg_array, attr);
    if (path.is(keys::kDefault)) return set_flag_once(out.default_, attr);
    if (path.is(keys::kRenameAll)) {
      StrValue v = VORN_TRY(parse_str_value(in));
      std::optional<CaseStyle> style = parse_case_style(v.value);
      if (!style) return unexpected(error_at(v.literal, kUnexpectedRenameAllValue));
      if (out.rename_all) return unexpected(error_at(v.literal, kDuplicate));
      out.rename_all = style;
      return {};
    }
    if (path.is(keys::kTypeName)) {
      StrValue v = VORN_TRY(parse_str_value(in));
      if (out.type_name) return unexpected(error_at(v.literal, kDuplicate));
      out.type_name = TypeName(std::move(v.value));
      return {};
    }
    return unexpected(error_at(path.tokens, kUnexpectedAttribute));
  });
}

ParseResult<void> parse_repr(const Attribute& attr, VornContainerAttributes& out) {
  const Group* list = VORN_TRY(require_list(attr, keys::kRepr));
  ParseStream in = ParseStream::content(*list);
  std::vector<Meta> items = VORN_TRY(syntax::parse_meta_list(in));
  for (const Meta& item : items) {
    if (item.kind != Meta::Kind::Path) continue;
    if (out.repr) return unexpected(error_at(list->tokens(), kDuplicate));
    const Ident* ident = item.path.get_ident();
    if (item.path.leading_colon || item.path.segments.size() != 1 || !ident) {
      return unexpected(error_at(item.path.tokens, "expected a single identifier in #[repr(..)]"));
    }
    out.repr = *ident;
    return {};
  }
  return {};
}

// `json` or `json(nullable)`.
ParseResult<JsonKind> parse_json_kind(ParseStream& in) {
  if (!in.peek_group(Delimiter::Parenthesis)) return JsonKind::Plain;
  Group group = VORN_TRY(in.parse_group(Delimiter::Parenthesis));
  ParseStream args = ParseStream::content(group);
  Ident ident = VORN_TRY(args.parse_ident());
  if (ident.raw || ident.name != keys::kNullable) {
    return unexpected(error_at(TokenStream({TokenTree(ident)}), kUnknownJsonArgument));
  }
  if (!args.empty()) return unexpected(args.error("unexpected token, expected `)`"));
  return JsonKind::Nullable;
}

ParseResult<void> parse_child_vorn(const Attribute& attr, VornChildAttributes& out) {
  const Group* list = VORN_TRY(require_list(attr, keys::kVorn));
  return parse_nested(*list, [&](const NestedPath& path, ParseStream& in) -> ParseResult<void> {
    if (path.is(keys::kRename)) {
      StrValue v = VORN_TRY(parse_str_value(in));
      if (out.rename) return unexpected(error_at(v.literal, kDuplicate));
      out.rename = std::move(v.value);
    } else if (path.is(keys::kTryFrom)) {
      StrValue v = VORN_TRY(parse_str_value(in));
      if (out.try_from) return unexpected(error_at(v.literal, kDuplicate));
      out.try_from = VORN_TRY(parse_type_text(v.value, v.literal[0].span()));
    } else if (path.is(keys::kDefault)) {
      out.default_ = true;
    } else if (path.is(keys::kFlatten)) {
      out.flatten = true;
    } else if (path.is(keys::kSkip)) {
      out.skip = true;
    } else if (path.is(keys::kJson)) {
      out.json = VORN_TRY(parse_json_kind(in));
    }
    // Any other word is accepted and has no effect; what follows it is refused by the list's
    // "expected `,`".
    return {};
  });
}

// --- Shape checks. The item means the whole derive input.

// Only a one-field tuple struct wraps a type whose SQL type it could take over.
ParseResult<void> refuse_transparent(const VornContainerAttributes& attrs, const DeriveInput& input) {
  if (attrs.transparent) return unexpected(error_at(input.tokens, kUnexpectedTransparent));
  return {};
}

// Only the variant texts of an enum without `repr` and FromRow's columns are named by a style.
ParseResult<void> refuse_rename_all(const VornContainerAttributes& attrs, const TokenStream& at) {
  if (attrs.rename_all) return unexpected(error_at(at, kUnexpectedRenameAll));
  return {};
}

// A composite is a PostgreSQL record, which has no integer representation.
ParseResult<void> refuse_repr(const VornContainerAttributes& attrs, const DeriveInput& input) {
  if (attrs.repr) return unexpected(error_at(input.tokens, kUnexpectedRepr));
  return {};
}

// Composite fields and integer-backed variants are matched by position or value, never by name,
// so a rename would silently do nothing.
ParseResult<void> refuse_child_rename(const std::vector<Attribute>& attrs, const TokenStream& child) {
  VornChildAttributes parsed = VORN_TRY(parse_child_attributes(attrs));
  if (parsed.rename) return unexpected(error_at(child, kUnexpectedRename));
  return {};
}

}  // namespace

Literal TypeName::get() const { return make_string_literal(value_); }

ParseResult<VornContainerAttributes> parse_container_attributes(const std::vector<Attribute>& attrs) {
  VornContainerAttributes out;
  for (const Attribute& attr : attrs) {
    if (path_is(attr.meta.path, keys::kVorn)) {
      VORN_TRY(parse_container_vorn(attr, out));
    } else if (path_is(attr.meta.path, keys::kRepr)) {
      VORN_TRY(parse_repr(attr, out));
    }
  }
  return out;
}

ParseResult<VornChildAttributes> parse_child_attributes(const std::vector<Attribute>& attrs) {
  VornChildAttributes out;
  for (const Attribute& attr : attrs) {
    if (!path_is(attr.meta.path, keys::kVorn)) continue;
    VORN_TRY(parse_child_vorn(attr, out));
    // A JSON column cannot also be a set of columns of a nested record.
    if (out.json && out.flatten) return unexpected(error_at(attr.tokens, kJsonWithFlatten));
  }
  return out;
}

ParseResult<VornContainerAttributes> check_enum_attributes(const DeriveInput& input) {
  VornContainerAttributes attrs = VORN_TRY(parse_container_attributes(input.attrs));
  VORN_TRY(refuse_transparent(attrs, input));
  return attrs;
}

ParseResult<VornContainerAttributes> check_weak_enum_attributes(const DeriveInput& input,
                                                                const std::vector<syntax::Variant>& variants) {
  VornContainerAttributes attrs = VORN_TRY(check_enum_attributes(input));
  VORN_TRY(refuse_rename_all(attrs, input.tokens));
  for (const syntax::Variant& v : variants) VORN_TRY(refuse_child_rename(v.attrs, v.tokens));
  return attrs;
}

ParseResult<VornContainerAttributes> check_strong_enum_attributes(const DeriveInput& input) {
  return check_enum_attributes(input);
}

ParseResult<VornContainerAttributes> check_struct_attributes(const DeriveInput& input,
                                                             const std::vector<syntax::Field>& fields) {
  VornContainerAttributes attrs = VORN_TRY(parse_container_attributes(input.attrs));
  VORN_TRY(refuse_transparent(attrs, input));
  VORN_TRY(refuse_rename_all(attrs, input.tokens));
  VORN_TRY(refuse_repr(attrs, input));
  for (const syntax::Field& f : fields) VORN_TRY(refuse_child_rename(f.attrs, f.tokens));
  return attrs;
}

ParseResult<VornContainerAttributes> check_transparent_attributes(const DeriveInput& input,
                                                                  const syntax::Field& field) {
  VornContainerAttributes attrs = VORN_TRY(parse_container_attributes(input.attrs));
  VORN_TRY(refuse_rename_all(attrs, field.tokens));
  VORN_TRY(refuse_child_rename(field.attrs, field.tokens));
  return attrs;
}

}  // namespace vorn::macros::derives
