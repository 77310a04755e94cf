/*
 * Checks the rendered text of the four database paths and, on one of them, the first token and the
 * spans.
 */
#include "database/database_ext.h"

#include <gtest/gtest.h>

namespace vorn::macros::database {
namespace {

TEST(DatabaseExt, PathsAreRelativeRuntimePaths) {
  // The first `:` of each `::` is joint, so to_string glues the pair and spaces only around it.
  EXPECT_EQ(DatabaseExt<Postgres>::db_path().to_string(), "vorn :: postgres :: Postgres");
  EXPECT_EQ(DatabaseExt<Postgres>::row_path().to_string(), "vorn :: postgres :: PgRow");
  EXPECT_EQ(DatabaseExt<Sqlite>::db_path().to_string(), "vorn :: sqlite :: Sqlite");
  EXPECT_EQ(DatabaseExt<Sqlite>::row_path().to_string(), "vorn :: sqlite :: SqliteRow");
  TokenStream path = DatabaseExt<Postgres>::db_path();
  EXPECT_TRUE(path[0].ident() != nullptr);  // no leading `::`
  for (const TokenTree& t : path) EXPECT_EQ(t.span(), Span::call_site());
}

}  // namespace
}  // namespace vorn::macros::database
