#pragma once
// The output code of a query expansion: result columns with their nullability and type
// overrides (`id!`, `id?`, `id: T`, `id: _` in the column name), the row mapping into a record,
// and the scalar form.

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "database/database_ext.h"
#include "query/input.h"
#include "vorn/core/describe.h"
#include "vorn/core/std_error.h"
#include "vorn/core/text.h"
#include "vorn/core/type_checking.h"
#include "vorn/macros/quote.h"
#include "vorn/macros/syntax/tokenize.h"

namespace vorn::macros::query {

enum class NullabilityOverride { NonNull, Nullable, Unspecified };

struct ColumnOverride {
  NullabilityOverride nullability = NullabilityOverride::Unspecified;
  enum class TypeKind { Concrete, Infer, Absent };
  TypeKind type_kind = TypeKind::Absent;
  TokenStream type;  // Concrete
};

struct ColumnDecl {
  Ident ident;  // raw
  ColumnOverride column_override;

  static Expected<ColumnDecl, std::string> parse(std::string_view name);
  // The text before any override (`:`, `!` or `?`), which names the field.
  static std::string_view ident_part(std::string_view name);
};

namespace output {

struct ColumnType {
  enum class Kind { Concrete, Infer, OptionalInfer };
  Kind kind = Kind::Concrete;
  TokenStream tokens;  // Concrete

  bool is_wildcard() const { return kind != Kind::Concrete; }
  TokenStream to_tokens() const;
};

}  // namespace output

struct RustColumn {
  Ident ident;
  Ident var_name;
  output::ColumnType column_type;
};

// `r#S` when S is an identifier-like text (and may be raw); "{S:?} is not a valid Rust identifier".
Expected<Ident, std::string> parse_column_ident(std::string_view text);
// Whether parse_column_ident accepts `text`.
bool is_column_ident(std::string_view text);

// "column #{} ({:?})"
std::string display_column(size_t index, std::string_view name);

// The mapped type's tokens, or compile-error tokens that stand in for an unmapped type.
TokenStream unmapped_type_error(std::string message);

// The tokens of the Rust type that `type` maps to (which live as long as the thread), or null.
template <class DB>
const TokenStream* mapped_type_tokens(const typename DB::TypeInfo& type) {
  auto text = TypeChecking<DB>::return_type_for_id(type);
  if (!text) return nullptr;
  const TokenStream* tokens = database::rust_type_tokens(*text);
  if (tokens == nullptr) bug(fmt::format("type-checking text `{}` does not tokenise", *text));
  return tokens;
}

template <class DB>
TokenStream get_column_type(size_t index, const typename DB::Column& column) {
  const auto& type = column.type_info();
  if (const TokenStream* tokens = mapped_type_tokens<DB>(type)) return *tokens;
  std::string shown = display_column(index, column.name());
  if (auto feature = TypeChecking<DB>::get_feature_gate(type)) {
    return unmapped_type_error(fmt::format("Vorn feature `{}` required for type {} of {}", *feature, type.name(), shown));
  }
  return unmapped_type_error(fmt::format(
      "no built in mapping found for type {} of {}; a type override may be required, see documentation for details",
      type.name(), shown));
}

TokenStream optional_of(TokenStream inner);
// optional_of(mapped), built once per thread for each mapped type (see mapped_type_tokens).
const TokenStream& optional_of_mapped(const TokenStream& mapped);

template <class DB>
Expected<RustColumn, BoxDynError> column_to_rust(const Describe<DB>& describe, size_t index) {
  const auto& column = describe.columns[index];
  std::string_view name = column.name();
  auto decl = ColumnDecl::parse(name);
  if (!decl) {
    return unexpected(BoxDynError(fmt::format("column name {} is invalid: {}", debug_str(name), decl.error())));
  }
  const ColumnOverride& o = decl->column_override;
  bool nullable = o.nullability == NullabilityOverride::NonNull    ? false
                  : o.nullability == NullabilityOverride::Nullable ? true
                                                                   : describe.get_nullable(index).value_or(true);
  output::ColumnType type;
  switch (o.type_kind) {
    case ColumnOverride::TypeKind::Concrete:
      type.tokens = nullable ? optional_of(o.type) : o.type;
      break;
    case ColumnOverride::TypeKind::Infer:
      type.kind = nullable ? output::ColumnType::Kind::OptionalInfer : output::ColumnType::Kind::Infer;
      break;
    case ColumnOverride::TypeKind::Absent: {
      if (const TokenStream* mapped = mapped_type_tokens<DB>(column.type_info())) {
        type.tokens = nullable ? optional_of_mapped(*mapped) : *mapped;
        break;
      }
      TokenStream error = get_column_type<DB>(index, column);
      type.tokens = nullable ? optional_of(std::move(error)) : std::move(error);
      break;
    }
  }
  std::string var = "vorn_query_as_";
  var += decl->ident.name;
  return RustColumn{std::move(decl->ident), Ident{std::move(var), false, Span::call_site()}, std::move(type)};
}

template <class DB>
Expected<std::vector<RustColumn>, BoxDynError> columns_to_rust(const Describe<DB>& describe) {
  std::vector<RustColumn> out;
  out.reserve(describe.columns.size());
  for (size_t i = 0; i < describe.columns.size(); ++i) out.push_back(VORN_TRY(column_to_rust(describe, i)));
  return out;
}

// `::vorn::__query_with_result::<DB, _>(S, ARGS).try_map(|row: ROW| { ... Ok(OUT { .. }) })`
TokenStream quote_query_as(const QueryMacroInput& input, const TokenStream& out_type, const Ident& args,
                           const std::vector<RustColumn>& columns, const TokenStream& db, const TokenStream& row);

template <class DB>
TokenStream quote_query_as(const QueryMacroInput& input, const TokenStream& out_type, const Ident& args,
                           const std::vector<RustColumn>& columns) {
  return quote_query_as(input, out_type, args, columns, database::DatabaseExt<DB>::db_path(),
                        database::DatabaseExt<DB>::row_path());
}

// `::vorn::__query_scalar_with_result::<DB, TY, _>(Q, ARGS)`; a spanned error when the query does
// not have exactly one column.
template <class DB>
Expected<TokenStream, BoxDynError> quote_query_scalar(const QueryMacroInput& input, const Ident& args,
                                                      const Describe<DB>& describe);

TokenStream quote_scalar_call(const QueryMacroInput& input, const Ident& args, const TokenStream& db,
                              const TokenStream& ty);

// For a query file, `const _: &str = include_str!("path");`, which makes the compiler rebuild the
// expansion when the file changes; the forms that pass the SQL as a literal carry it. Else nothing.
TokenStream query_file_tie(const QueryMacroInput& input);

// A boxed spanned error (kept with its span by the entry point).
BoxDynError spanned_box(SpannedError error);

template <class DB>
Expected<TokenStream, BoxDynError> quote_query_scalar(const QueryMacroInput& input, const Ident& args,
                                                      const Describe<DB>& describe) {
  if (describe.columns.size() != 1) {
    return unexpected(spanned_box(
        SpannedError(input.source_span, fmt::format("expected exactly 1 column, got {}", describe.columns.size()))));
  }
  TokenStream ty;
  // A column named by an expression (`count(*)`) is common here: it falls back without the
  // message that column_to_rust would format for it.
  std::optional<Expected<RustColumn, BoxDynError>> column;
  if (is_column_ident(ColumnDecl::ident_part(describe.columns[0].name()))) column = column_to_rust(describe, 0);
  if (column && *column) {
    ty = (*column)->column_type.to_tokens();
  } else if (input.checked) {
    TokenStream mapped = get_column_type<DB>(0, describe.columns[0]);
    bool non_null = describe.get_nullable(0) == std::optional<bool>(false);
    ty = non_null ? std::move(mapped) : optional_of(std::move(mapped));
  } else {
    ty = quote("_");
  }
  return quote_scalar_call(input, args, database::DatabaseExt<DB>::db_path(), ty);
}

}  // namespace vorn::macros::query
