#pragma once
// The argument code of a query expansion: bind each argument expression, check its type against
// the parameter's SQL type at compile time (where parameter types are known), and fill the
// database's argument buffer into the local `query_args`.

#include <optional>

#include <fmt/format.h>

#include "database/database_ext.h"
#include "query/input.h"
#include "vorn/core/describe.h"
#include "vorn/core/std_error.h"
#include "vorn/core/type_checking.h"
#include "vorn/macros/quote.h"
#include "vorn/macros/syntax/parse_syntax.h"
#include "vorn/macros/syntax/tokenize.h"

namespace vorn::macros::query {

// Removes a cast to `_` (looking through invisible groups); everything else is kept.
syntax::Expr strip_wildcard(syntax::Expr expr);
// The target type of a cast (looking through invisible groups), if the expression is one.
const syntax::Type* get_type_override(const syntax::Expr& expr);

namespace detail {

// `let argI = &(E);` for each argument, the wildcard casts stripped.
void append_bindings(TokenStream& out, const QueryMacroInput& input);
// The code of these three is built once per thread for each `db` and `ty`, which therefore live as
// long as the thread and never change (DatabaseExt<DB>::db_path(), database::rust_type_tokens).
// The buffer: its creation, the reserve call and the add chain, ending in `let query_args = ...;`.
const TokenStream& quote_fill(size_t count, const TokenStream& db);
// The never-run type check of argument `index` against Rust type `ty`.
const TokenStream& quote_type_check(size_t index, const syntax::Expr& arg, const TokenStream& ty);
const TokenStream& quote_no_args(const TokenStream& db);
Ident arg_name(size_t index);

}  // namespace detail

// Appends the argument code to `out`; on an error, what was appended is to be dropped.
template <class DB>
Expected<void, BoxDynError> append_args(TokenStream& out, const QueryMacroInput& input, const Describe<DB>& describe) {
  const TokenStream& db = database::DatabaseExt<DB>::db_path();
  if (input.args.empty()) {
    out.append(detail::quote_no_args(db));
    return {};
  }

  detail::append_bindings(out, input);
  auto params = describe.get_parameters();
  if (input.checked && params && params->is_left()) {
    const auto& types = *params->as_left();
    for (size_t i = 0; i < types.size() && i < input.args.size(); ++i) {
      const syntax::Expr& arg = input.args[i];
      if (get_type_override(arg) != nullptr) continue;
      const auto& param = types[i];
      auto text = TypeChecking<DB>::param_type_for_id(param);
      if (!text) {
        if (auto feature = TypeChecking<DB>::get_feature_gate(param)) {
          return unexpected(BoxDynError(fmt::format("optional vorn feature `{}` required for type {} of param #{}",
                                                    *feature, param.name(), i + 1)));
        }
        return unexpected(BoxDynError(fmt::format(
            "no built in mapping found for type {} for param #{}; a type override may be required, see "
            "documentation for details",
            param.name(), i + 1)));
      }
      const TokenStream* ty = database::rust_type_tokens(*text);
      if (ty == nullptr) return unexpected(BoxDynError(fmt::format("Rust type mapping for {} not parsable", param.name())));
      out.append(detail::quote_type_check(i, arg, *ty));
    }
  }
  out.append(detail::quote_fill(input.args.size(), db));
  return {};
}

template <class DB>
Expected<TokenStream, BoxDynError> quote_args(const QueryMacroInput& input, const Describe<DB>& describe) {
  TokenStream out;
  VORN_TRY(append_args(out, input, describe));
  return out;
}

}  // namespace vorn::macros::query
