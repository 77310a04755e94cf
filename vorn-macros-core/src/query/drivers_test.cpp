/*
 * Runs the macro from source tokens through entry::expand_query to the generated code, compared as
 * text, with the PostgreSQL and SQLite drivers. The fixture points CARGO_MANIFEST_DIR at a package
 * directory of its own, because settings are kept per package. A test then either stores a record
 * in that package's .vorn, which picks the driver by database name, or sets DATABASE_URL, which
 * picks it by scheme. The variables must be set before a package's first expansion, which is when
 * its settings are read.
 */
#include "query/drivers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/tokenize.h"
#include "vorn/core/database.h"
#include "vorn/macros/entry.h"
#include "vorn/postgres/column.h"
#include "vorn/postgres/type_checking.h"
#include "vorn/sqlite/column.h"
#include "vorn/sqlite/type_checking.h"

namespace vorn::macros::query {
namespace {

namespace fs = std::filesystem;

class DriversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    pkg_ = fs::temp_directory_path() / ("vorn-drivers-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::create_directories(pkg_ / ".vorn");
    ::setenv("CARGO_MANIFEST_DIR", pkg_.c_str(), 1);
    // Values inherited from the surrounding shell would redirect the lookups, and the last test
    // needs CARGO to be absent.
    for (const char* v : {"DATABASE_URL", "VORN_OFFLINE", "VORN_OFFLINE_DIR", "CARGO"}) ::unsetenv(v);
  }
  void TearDown() override {
    ::unsetenv("CARGO_MANIFEST_DIR");
    ::unsetenv("DATABASE_URL");
    fs::remove_all(pkg_);
  }
  // Stores a record under the name that a lookup for the same SQL makes, so the text given here
  // must equal the macro's source exactly.
  template <class DB>
  void cache(const std::string& sql, Describe<DB> d) {
    std::ofstream(pkg_ / ".vorn" / ("query-" + hash_string(sql) + ".json"))
        << QueryData<DB>::from_describe(sql, std::move(d)).to_json().dump(2) << "\n";
  }
  // The token stream prints with spaces between tokens, hence search texts such as "vorn ::
  // postgres".
  static std::string expand(const char* src) { return entry::expand_query(testing::tokenize(src)).to_string(); }

  fs::path pkg_;
};

TEST_F(DriversTest, CachedRecordsPickTheirDriverByName) {
  using postgres::PgColumn;
  using postgres::PgTypeInfo;
  cache<Postgres>("SELECT id FROM pg WHERE x = $1",
                  Describe<Postgres>{{PgColumn(0, UStr("id"), PgTypeInfo(postgres::PgType::Tag::Int8))},
                                     Describe<Postgres>::Parameters::left(
                                         std::vector<PgTypeInfo>{PgTypeInfo(postgres::PgType::Tag::Text)}),
                                     {false}});
  cache<Sqlite>("SELECT id FROM lite", Describe<Sqlite>{{sqlite::SqliteColumn(UStr("id"), 0,
                                                                              sqlite::SqliteTypeInfo(sqlite::DataType::Integer))},
                                                        Describe<Sqlite>::Parameters::right(0),
                                                        {false}});
  // The TEXT parameter is checked as &str and the INT8 column is read as i64. The column is not
  // nullable, so its type is not wrapped in an Option.
  std::string pg = expand("source = \"SELECT id FROM pg WHERE x = $1\", args = [name]");
  EXPECT_NE(pg.find("WrapSame ::< & str , _ >"), std::string::npos) << pg;
  EXPECT_NE(pg.find(":: vorn :: __query_with_result ::< vorn :: postgres :: Postgres , _ >"), std::string::npos);
  EXPECT_NE(pg.find("| row : vorn :: postgres :: PgRow |"), std::string::npos);
  EXPECT_NE(pg.find("try_get_unchecked ::< i64 , _ >"), std::string::npos);

  std::string lite = expand("source = \"SELECT id FROM lite\"");
  EXPECT_NE(lite.find("| row : vorn :: sqlite :: SqliteRow |"), std::string::npos) << lite;
  EXPECT_NE(lite.find("try_get_unchecked ::< i64 , _ >"), std::string::npos);
}

TEST_F(DriversTest, UrlSchemesPickTheOnlineDriver) {
  // The PostgreSQL describe connects: a refused connect shows the row was chosen.
  for (const char* url : {"postgres://u@127.0.0.1:1/db", "postgresql://u@127.0.0.1:1/db"}) {
    ::setenv("DATABASE_URL", url, 1);
    // Port 1 on the loopback address is expected to have no listener, so the attempt fails quickly
    // and needs no server.
    EXPECT_NE(expand("source = \"q\"").find("Connection refused"), std::string::npos) << url;
    fs::path next = pkg_.string() + "x";  // settings are per package and read once
    fs::create_directories(next);
    pkg_ = next;
    ::setenv("CARGO_MANIFEST_DIR", pkg_.c_str(), 1);
  }
  // SQLite describes online, in process.
  ::setenv("DATABASE_URL", "sqlite::memory:", 1);
  // The message stands inside the string literal of a compile error, so its quotes appear escaped
  // in the output.
  EXPECT_NE(expand("source = \"q\"").find("error returned from database: (code: 1) near \\\"q\\\": syntax error"),
            std::string::npos)
      << expand("source = \"q\"");
  // The query names no table, since the in-memory database starts empty.
  std::string lite = expand("source = \"SELECT 1 AS one\"");
  EXPECT_NE(lite.find("| row : vorn :: sqlite :: SqliteRow |"), std::string::npos) << lite;
  // The bytecode analysis finds the constant never NULL.
  EXPECT_NE(lite.find("try_get_unchecked ::< i64 , _ >"), std::string::npos) << lite;
}

TEST_F(DriversTest, ErrorsWithoutASpanAreOneCompileErrorAtTheCallSite) {
  // No cached file in the manifest's `.vorn`, and no package manager to find the workspace root.
  EXPECT_EQ(expand("source = \"q\", args = [a]"),
            ":: std :: compile_error ! (\"`CARGO` must be set: environment variable not found\")");
}

}  // namespace
}  // namespace vorn::macros::query
