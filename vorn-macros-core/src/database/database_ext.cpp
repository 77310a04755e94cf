/*
 * Supplies token streams that generated code is assembled from. The database and row paths are
 * function-local statics shared by the process, while the tokens of type texts sit in a map per
 * thread, filled on first request.
 */
#include "database/database_ext.h"

#include <optional>
#include <string>
#include <unordered_map>

#include "vorn/macros/quote.h"
#include "vorn/macros/syntax/tokenize.h"

namespace vorn::macros::database {

// Each built once: every expansion names its database.
const TokenStream& DatabaseExt<Postgres>::db_path() {
  static const TokenStream tokens = quote("vorn::postgres::Postgres");
  return tokens;
}
const TokenStream& DatabaseExt<Postgres>::row_path() {
  static const TokenStream tokens = quote("vorn::postgres::PgRow");
  return tokens;
}
const TokenStream& DatabaseExt<Sqlite>::db_path() {
  static const TokenStream tokens = quote("vorn::sqlite::Sqlite");
  return tokens;
}
const TokenStream& DatabaseExt<Sqlite>::row_path() {
  static const TokenStream tokens = quote("vorn::sqlite::SqliteRow");
  return tokens;
}

const TokenStream* rust_type_tokens(std::string_view text) {
  // The texts come from the type-checking tables: a small, fixed set.
  struct Hash {
    using is_transparent = void;
    // Together with the transparent equal_to, lets find take the string_view without building a
    // std::string.
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  // Map nodes stay put when the table rehashes, so pointers handed out earlier survive later
  // insertions.
  thread_local std::unordered_map<std::string, std::optional<TokenStream>, Hash, std::equal_to<>> cache;
  auto it = cache.find(text);
  if (it == cache.end()) {
    auto tokens = syntax::tokenize(text);
    // A text that fails, such as an unclosed `(`, is stored as nullopt and not tokenised again.
    it = cache.emplace(std::string(text), tokens ? std::optional<TokenStream>(std::move(tokens).value()) : std::nullopt)
             .first;
  }
  return it->second ? &*it->second : nullptr;
}

}  // namespace vorn::macros::database
