#include "vorn/sqlite/value.h"

#include <gtest/gtest.h>

#include "testing/sqlite_testing.h"
#include "vorn/core/row.h"
#include "vorn/sqlite/execute.h"
#include "vorn/sqlite/types.h"

namespace vorn::sqlite {
namespace {

using testing::open_url;

std::vector<SqliteRow> rows(ConnectionState& conn, std::string_view sql) {
  std::vector<SqliteRow> out;
  auto iter = execute::iter(conn, sql, std::nullopt, false).value();
  while (auto item = iter->next().value()) {
    if (auto* row = std::get_if<SqliteRow>(&*item)) out.push_back(std::move(*row));
  }
  return out;
}

TEST(SqliteRow, ValuesOutliveTheStepAndTheStatement) {
  ConnectionState conn = open_url("sqlite::memory:");
  rows(conn, "CREATE TABLE t (a INT4, b TEXT, c BLOB); INSERT INTO t VALUES (NULL, 'x', x'00ff'), (7, 8, x'')");
  std::vector<SqliteRow> got = rows(conn, "SELECT a, b, c FROM t ORDER BY rowid");
  conn.statements.clear();  // finalizes the statement the rows came from
  ASSERT_EQ(got.size(), 2u);
  // NULL reports the declared type; a value reports its storage class.
  auto a0 = got[0].try_get_raw(0u).value();
  EXPECT_TRUE(a0.is_null());
  EXPECT_EQ(a0.type_info(), SqliteTypeInfo(DataType::Int4));
  EXPECT_EQ(got[1].try_get_raw(0u).value().type_info(), SqliteTypeInfo(DataType::Integer));
  EXPECT_EQ(try_get<std::string>(got[0], 1u).value(), "x");
  EXPECT_EQ(try_get<std::vector<std::uint8_t>>(got[0], 2u).value(), (std::vector<std::uint8_t>{0, 0xff}));
  EXPECT_EQ(try_get<std::vector<std::uint8_t>>(got[1], 2u).value(), std::vector<std::uint8_t>{});
  EXPECT_EQ(try_get<std::int64_t>(got[1], 0u).value(), 7);
  // NULL is handed to the decoder unchecked.
  EXPECT_EQ(try_get<std::int64_t>(got[0], 0u).value(), 0);
  EXPECT_EQ((try_get<std::optional<std::int64_t>>(got[0], 0u).value()), std::nullopt);

  auto out_of_range = got[0].try_get_raw(3u);
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error().display(), "column index out of bounds: the len is 3, but the index is 3");
  EXPECT_TRUE(got[0].try_get_raw(2u));
}

TEST(SqliteRow, Decoders) {
  ConnectionState conn = open_url("sqlite::memory:");
  auto r = rows(conn, "SELECT 2, 0, '1', '', x'fffe'");
  ASSERT_EQ(r.size(), 1u);
  auto as_bool = [&](std::size_t i) { return Decode<bool, Sqlite>::decode(r[0].try_get_raw(i).value()).value(); };
  EXPECT_TRUE(as_bool(0));
  EXPECT_FALSE(as_bool(1));
  EXPECT_TRUE(as_bool(2));  // the library reads the text '1' as 1
  using StringDecode = Decode<std::string, Sqlite>;
  EXPECT_EQ(StringDecode::decode(r[0].try_get_raw(3u).value()).value(), "");
  auto bad = StringDecode::decode(r[0].try_get_raw(4u).value());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "invalid utf-8 sequence of 1 bytes from index 0");
  // The typed read refuses a blob for a String before decoding.
  auto mismatched = try_get<std::string>(r[0], 4u);
  ASSERT_FALSE(mismatched);
  EXPECT_NE(mismatched.error().as<Error::ColumnDecode>(), nullptr);
}

}  // namespace
}  // namespace vorn::sqlite
