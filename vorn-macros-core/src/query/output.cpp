/*
 * Turns the parts of a query expansion into Rust tokens. A column name is split into a raw
 * identifier and an optional override, which the templates in the header combine with the
 * database's own type and nullability into a `RustColumn`. `quote_query_as` then writes one `let`
 * per column and a struct literal that gathers them, while `quote_scalar_call` writes the
 * single-value form. Some token streams are cached per thread and handed out by reference, so
 * callers must respect how long those references last.
 */
#include "query/output.h"

#include <algorithm>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "vorn/macros/parse.h"
#include "vorn/macros/syntax/parse_syntax.h"

namespace vorn::macros::query {

namespace {

// `!` or `?`, then optionally `: Type`; nothing after.
ParseResult<ColumnOverride> parse_override(ParseStream& in) {
  ColumnOverride o;
  if (in.peek_punct("!")) {
    in.next();
    o.nullability = NullabilityOverride::NonNull;
  } else if (in.peek_punct("?")) {
    in.next();
    o.nullability = NullabilityOverride::Nullable;
  }
  // A leading `::` is not taken as the type separator; it stays in the stream and `expect_end`
  // rejects it.
  if (in.peek_punct(":") && !in.peek_punct("::")) {
    in.next();
    syntax::Type ty = VORN_TRY(syntax::parse_type(in));
    if (ty.is_infer()) {
      o.type_kind = ColumnOverride::TypeKind::Infer;
    } else {
      o.type_kind = ColumnOverride::TypeKind::Concrete;
      o.type = std::move(ty.tokens);
    }
  }
  // Rejects leftovers such as the `!` in `a?!`, since at most one marker is consumed above.
  VORN_TRY(in.expect_end());
  return o;
}

bool is_identifier_text(std::string_view s) {
  if (s.empty()) return false;
  // ASCII: the alphabetic characters are the letters, the numeric ones the digits.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    auto letter = [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return letter(s[0]) && std::all_of(s.begin() + 1, s.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
  }
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  auto n = static_cast<int32_t>(s.size());
  bool first = true;
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    // U8_NEXT moves `i` past one code point and sets `c` negative on ill-formed UTF-8, which makes
    // the whole text invalid.
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
    int8_t category = u_charType(c);
    bool numeric = category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
    // A decimal digit may follow but not lead: `a1` passes and `1a` fails.
    bool ok = c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (!first && numeric);
    if (!ok) return false;
    first = false;
  }
  return true;
}

}  // namespace

// The identifier is marked raw, so a keyword such as `type` works as a field name; `self` is still
// refused by `is_valid_ident`.
Expected<Ident, std::string> parse_column_ident(std::string_view text) {
  if (is_column_ident(text)) return Ident{std::string(text), true, Span::call_site()};
  return unexpected(fmt::format("{} is not a valid Rust identifier", debug_str(text)));
}

bool is_column_ident(std::string_view text) { return is_identifier_text(text) && is_valid_ident(text, true); }

// With no separator, `find_first_of` gives npos and `substr` returns the whole name. `id!: i32`
// gives `id`, and `:x` gives an empty text, which `parse` rejects as an identifier.
std::string_view ColumnDecl::ident_part(std::string_view name) { return name.substr(0, name.find_first_of(":!?")); }

Expected<ColumnDecl, std::string> ColumnDecl::parse(std::string_view name) {
  std::string_view ident_part = ColumnDecl::ident_part(name);
  // Starts at the separator itself, so `id!: i32` leaves `!: i32` for `parse_override`. The
  // identifier is checked before this is tokenized, so `count(*)` fails as an identifier.
  std::string_view suffix = name.substr(ident_part.size());
  ColumnDecl decl{VORN_TRY(parse_column_ident(ident_part)), {}};
  if (suffix.empty()) return decl;
  auto tokens = syntax::tokenize(suffix);
  if (!tokens) return unexpected(std::string("cannot parse string into token stream"));
  auto o = syntax::parse_all(*tokens, parse_override);
  if (!o) return unexpected(o.error().message());
  decl.column_override = std::move(o).value();
  return decl;
}

std::string display_column(size_t index, std::string_view name) {
  return fmt::format("column #{} ({})", index + 1, debug_str(name));
}

TokenStream unmapped_type_error(std::string message) {
  return SpannedError(Span::call_site(), std::move(message)).to_compile_error();
}

TokenStream optional_of(TokenStream inner) { return quote("::std::option::Option<#inner>", {{"inner", inner}}); }

// The cache is keyed by address, not content, so `mapped` must outlive the thread's use of it; a
// temporary's address could be reused for another type. References into an `unordered_map` survive
// rehashing, so earlier results stay valid as entries are added.
const TokenStream& optional_of_mapped(const TokenStream& mapped) {
  thread_local std::unordered_map<const TokenStream*, TokenStream> cache;
  auto it = cache.find(&mapped);
  if (it == cache.end()) it = cache.emplace(&mapped, optional_of(mapped)).first;
  return it->second;
}

TokenStream output::ColumnType::to_tokens() const {
  switch (kind) {
    case Kind::Concrete: return tokens;
    case Kind::Infer: return quote("_");
    case Kind::OptionalInfer: return quote("::std::option::Option<_>");
  }
  return tokens;
}

namespace {

// `include_str!("path")` of the query file, at the source span. REQUIRES: input.query_file.
TokenStream include_query_file(const QueryMacroInput& input) {
  TokenStream path;
  path.push(make_string_literal(*input.query_file));
  TokenStream out;
  out.push(make_ident("include_str", input.source_span));
  out.push(Punct{'!', Spacing::Alone, input.source_span});
  out.push(make_group(Delimiter::Parenthesis, std::move(path), input.source_span));
  return out;
}

// The SQL as `include_str!("path")` for a query file, else a string literal.
TokenStream sql_expression(const QueryMacroInput& input) {
  if (input.query_file) return include_query_file(input);
  return TokenStream({TokenTree(make_string_literal(input.sql))});
}

// `(Iusize)`, the argument of the read of column I: built once per thread for the first columns,
// else in `scratch`.
const TokenStream& column_index_group(size_t index, TokenStream& scratch) {
  constexpr size_t kCached = 1024;
  auto build = [](size_t i) {
    return TokenStream({make_group(Delimiter::Parenthesis, TokenStream({TokenTree(make_int_literal(i, "usize"))}))});
  };
  // `scratch` belongs to the caller and must live as long as the returned reference.
  if (index >= kCached) return scratch = build(index);
  thread_local std::vector<TokenStream> groups;
  while (groups.size() <= index) groups.push_back(build(groups.size()));
  return groups[index];
}

}  // namespace

TokenStream query_file_tie(const QueryMacroInput& input) {
  if (!input.query_file) return {};
  return quote("const _: &str = #file;", {{"file", include_query_file(input)}});
}

TokenStream quote_query_as(const QueryMacroInput& input, const TokenStream& out_type, const Ident& args,
                           const std::vector<RustColumn>& columns, const TokenStream& db, const TokenStream& row) {
  TokenStream reads;
  reads.reserve(24 * columns.size());  // about the trees of a read
  std::vector<TokenTree> idents, vars;
  idents.reserve(columns.size());
  vars.reserve(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    const RustColumn& c = columns[i];
    // Declared per iteration because `index` may refer to it until `quote_into` has used it.
    TokenStream scratch;
    const TokenStream& index = column_index_group(i, scratch);
    const char* tmpl = nullptr;
    // Tested before the column type, so with `checked = false` even a type from an override such
    // as `id: i32` is left out of the read.
    if (!input.checked) {
      tmpl = "#[allow(non_snake_case)] let #var = row.try_get_unchecked #index?;";
    } else if (c.column_type.kind == output::ColumnType::Kind::Concrete) {
      // Only this form names the full type and converts the result with `.into()`; the two
      // wildcard forms leave the type to inference.
      tmpl = "#[allow(non_snake_case)] let #var = row.try_get_unchecked::<#ty, _> #index?.into();";
    } else if (c.column_type.kind == output::ColumnType::Kind::Infer) {
      tmpl = "#[allow(non_snake_case)] let #var = row.try_get #index?;";
    } else {
      tmpl = "#[allow(non_snake_case)] let #var = row.try_get::<::std::option::Option<_>, _> #index?;";
    }
    // `ty` is passed for every template, though only the concrete one mentions it; wildcard
    // columns carry no tokens there.
    quote_into(reads, tmpl, {{"var", c.var_name}, {"index", index}, {"ty", c.column_type.tokens}});
    idents.emplace_back(c.ident);
    vars.emplace_back(c.var_name);
  }
  // `idents` and `vars` are repeated in step, so both need one entry per column. The `use` inside
  // the closure brings the `Row` methods into scope without adding a name.
  return quote(
      "::vorn::__query_with_result::<#db, _>(#sql, #args).try_map(|row: #row| {"
      "  use ::vorn::Row as _;"
      "  #reads"
      "  ::std::result::Result::Ok(#out { #(#idents: #vars),* })"
      "})",
      {{"db", db},
       {"sql", sql_expression(input)},
       {"args", args},
       {"row", row},
       {"reads", std::move(reads)},
       {"out", out_type},
       {"idents", QuoteArg::each(std::move(idents))},
       {"vars", QuoteArg::each(std::move(vars))}});
}

// Passes the SQL as a literal even when `query_file` is set, unlike `quote_query_as`, so the file
// dependency has to come from `query_file_tie`.
TokenStream quote_scalar_call(const QueryMacroInput& input, const Ident& args, const TokenStream& db,
                              const TokenStream& ty) {
  return quote("::vorn::__query_scalar_with_result::<#db, #ty, _>(#sql, #args)",
               {{"db", db}, {"ty", ty}, {"sql", make_string_literal(input.sql)}, {"args", args}});
}

// The wrapper type lets a caller recover the span by downcasting the box to `SpannedStdError`.
BoxDynError spanned_box(SpannedError error) { return BoxDynError(SpannedStdError(std::move(error))); }

}  // namespace vorn::macros::query
