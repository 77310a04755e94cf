#include "query/args.h"

#include <map>
#include <tuple>

namespace vorn::macros::query {

syntax::Expr strip_wildcard(syntax::Expr expr) {
  if (expr.kind == syntax::Expr::Kind::Cast && expr.cast_type && expr.cast_type->is_infer()) {
    return *expr.inner;
  }
  if (expr.kind == syntax::Expr::Kind::Group && expr.inner && expr.group) {
    syntax::Expr inner = strip_wildcard(*expr.inner);
    // The group keeps its delimiter, span and attributes around the processed contents.
    TokenStream tokens;
    for (const syntax::Attribute& a : expr.attrs) tokens.append(a.tokens);
    Group g = *expr.group;
    g.stream = std::make_shared<const TokenStream>(inner.tokens);
    tokens.push(g);
    expr.tokens = std::move(tokens);
    expr.group = std::move(g);
    expr.inner = std::make_shared<const syntax::Expr>(std::move(inner));
  }
  return expr;
}

const syntax::Type* get_type_override(const syntax::Expr& expr) {
  if (expr.kind == syntax::Expr::Kind::Cast && expr.cast_type) return &*expr.cast_type;
  if (expr.kind == syntax::Expr::Kind::Group && expr.inner) return get_type_override(*expr.inner);
  return nullptr;
}

namespace detail {

namespace {

// Code that depends on nothing but `key` is built once per thread for each key (each caller has
// its own cache): an expansion then shares its groups instead of building and freeing them.
template <class Key, class Build>
const TokenStream& built_once(const Key& key, Build build) {
  thread_local std::map<Key, TokenStream> cache;
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  if (cache.size() >= 4096) cache.clear();
  return cache.emplace(key, build()).first->second;
}

}  // namespace

// Mixed-site, so that a variable of the caller's named like a binding (`args = [arg1, arg0]`) is
// never captured by an earlier binding.
Ident arg_name(size_t index) { return make_ident("arg" + std::to_string(index), Span::mixed_site()); }

const TokenStream& quote_no_args(const TokenStream& db) {
  return built_once(&db, [&] {
    return quote(
        "let query_args = ::core::result::Result::<_, ::vorn::error::BoxDynError>::Ok("
        "<#db as ::vorn::database::Database>::Arguments::<'_>::default());",
        {{"db", db}});
  });
}

void append_bindings(TokenStream& out, const QueryMacroInput& input) {
  for (size_t i = 0; i < input.args.size(); ++i) {
    // Only a cast or a group can hold a wildcard cast: other arguments are quoted as they are.
    const syntax::Expr& arg = input.args[i];
    bool plain = arg.kind != syntax::Expr::Kind::Cast && arg.kind != syntax::Expr::Kind::Group;
    std::optional<syntax::Expr> stripped;
    if (!plain) stripped = strip_wildcard(arg);
    quote_into(out, "let #name = &(#expr);", {{"name", arg_name(i)}, {"expr", plain ? arg.tokens : stripped->tokens}});
  }
}

const TokenStream& quote_fill(size_t count, const TokenStream& db) {
  return built_once(std::pair(count, &db), [&] {
    std::vector<TokenTree> names;
    names.reserve(count);
    for (size_t i = 0; i < count; ++i) names.emplace_back(arg_name(i));
    return quote(
        "let mut query_args = <#db as ::vorn::database::Database>::Arguments::<'_>::default();"
        "query_args.reserve(#count, 0 #(+ ::vorn::encode::Encode::<#db>::size_hint(#names))*);"
        "let query_args = ::core::result::Result::<_, ::vorn::error::BoxDynError>::Ok(query_args)"
        "#(.and_then(move |mut query_args| query_args.add(#names).map(move |()| query_args)))*;",
        {{"db", db}, {"count", make_int_literal(count, "usize")}, {"names", QuoteArg::each(std::move(names))}});
  });
}

const TokenStream& quote_type_check(size_t index, const syntax::Expr& arg, const TokenStream& ty) {
  // A span is an index into the span table of one call: code built at it serves every call.
  Span span = arg.tokens.empty() ? Span::call_site() : arg.tokens[0].span();
  return built_once(std::tuple(index, span.id, &ty), [&] {
    return quote(
        "#[allow(clippy::missing_panics_doc, clippy::unreachable)]"
        "if false {"
        "  use ::vorn::ty_match::{WrapSameExt as _, MatchBorrowExt as _};"
        "  let expr = ::vorn::ty_match::dupe_value(#name);"
        "  let ty_check = ::vorn::ty_match::WrapSame::<#ty, _>::new(&expr).wrap_same();"
        "  let (mut _ty_check, match_borrow) = ::vorn::ty_match::MatchBorrow::new(ty_check, &expr);"
        "  _ty_check = match_borrow.match_borrow();"
        "  ::std::unreachable!();"
        "}",
        {{"name", arg_name(index)}, {"ty", ty}}, span);
  });
}

}  // namespace detail

}  // namespace vorn::macros::query
