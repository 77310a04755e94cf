#include "database/database_ext.h"

#include "vorn/macros/quote.h"

namespace vorn::macros::database {

TokenStream DatabaseExt<Postgres>::db_path() { return quote("vorn::postgres::Postgres"); }
TokenStream DatabaseExt<Postgres>::row_path() { return quote("vorn::postgres::PgRow"); }
TokenStream DatabaseExt<Sqlite>::db_path() { return quote("vorn::sqlite::Sqlite"); }
TokenStream DatabaseExt<Sqlite>::row_path() { return quote("vorn::sqlite::SqliteRow"); }

}  // namespace vorn::macros::database
