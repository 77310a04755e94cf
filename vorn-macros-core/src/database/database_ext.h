#pragma once
// DatabaseExt<DB>: what the query macros need of a database besides its type-checking table:
// the paths by which generated code names the database type and its row type (runtime-library
// paths without a leading `::`, at the call-site span).

#include <string_view>

#include "vorn/macros/token.h"

namespace vorn {
struct Postgres;
struct Sqlite;
}  // namespace vorn

namespace vorn::macros::database {

template <class DB>
struct DatabaseExt;

template <>
struct DatabaseExt<Postgres> {
  static const TokenStream& db_path();   // vorn::postgres::Postgres
  static const TokenStream& row_path();  // vorn::postgres::PgRow
};

template <>
struct DatabaseExt<Sqlite> {
  static const TokenStream& db_path();   // vorn::sqlite::Sqlite
  static const TokenStream& row_path();  // vorn::sqlite::SqliteRow
};

// The tokens of a Rust type text of a type-checking table (`i64`, `::std::string::String`), at
// the call-site span; tokenised once per thread. Null if the text does not tokenise. The tokens
// stay at their address for the thread's life (never erased): generated code is cached by it.
const TokenStream* rust_type_tokens(std::string_view text);

}  // namespace vorn::macros::database
