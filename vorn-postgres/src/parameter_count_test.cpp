/*
 * These tests pin down two scans of SQL text that work without a full parser: the highest `$n`
 * parameter outside quotes and comments, and whether a statement could return rows. Both are
 * driven by tables of statements with expected results. No result from the first means that the
 * text could not be counted, which differs from a count of 0.
 */
#include "vorn/postgres/parameter_count.h"

#include <string>

#include <gtest/gtest.h>

namespace vorn::postgres {
namespace {

TEST(CountParameters, HighestNumberOutsideQuotesAndComments) {
  struct Case {
    std::string_view sql;
    std::optional<std::size_t> count;
  };
  // The result is the highest number, not how many there are: `$1, $3` gives 3. Unterminated
  // quotes or comments, a lone `$` and numbers above 65535 give no result.
  const Case cases[] = {
      {"SELECT 1", 0},
      {"", 0},
      {"SELECT $1, $3", 3},
      {"SELECT $10 + $9", 10},
      {"SELECT $2::int4[]", 2},
      {"SELECT x[1:$2] FROM t WHERE y=$1", 2},
      {"SELECT '$5', $1", 1},
      {"SELECT 'it''s $7', $1", 1},
      {"SELECT E'\\' $7', $2", 2},
      {"SELECT e'a\\\\', $2", 2},
      {"SELECT tle'$3', $1", 1},  // tle'..' is no escape string: the backslash rule must not apply
      {"SELECT 'a\\', $2", 2},   // in a standard string a backslash is an ordinary byte
      {"SELECT \"$4\", \"a\"\"$5\", $1", 1},
      {"SELECT $$ $9 $$, $1", 1},
      {"SELECT $q$ $9 $$ $8 $q$, $2", 2},
      {"SELECT $q$ $9 $Q$ $8 $q$, $2", 2},
      {"SELECT a$1, $2 FROM t", 2},
      {"SELECT $1 -- and $9\n, $2", 2},
      {"SELECT $1 -- trailing $9", 1},
      {"SELECT /* $9 /* $8 */ $7 */ $1", 1},
      {"SELECT 1/*x*/+$3", 3},
      {"SELECT $65535", 65535},
      {"SELECT $65536", std::nullopt},
      {"SELECT $99999999999999999999999", std::nullopt},
      {"SELECT 'open $1", std::nullopt},
      {"SELECT \"open $1", std::nullopt},
      {"SELECT /* open $1", std::nullopt},
      {"SELECT $q$ open $1", std::nullopt},
      {"SELECT $ 1", std::nullopt},
      {"SELECT \xc3\xa9$1, $2", 2},  // a multibyte letter starts a word that takes the $
  };
  for (const Case& c : cases) EXPECT_EQ(count_parameters(c.sql), c.count) << c.sql;
}

TEST(CountParameters, DeepCommentsAndLongTextsNeedNoStack) {
  std::string deep = "SELECT $1 ";
  // Nesting is tracked by a counter, so 100000 levels cost no recursion.
  for (int i = 0; i < 100000; ++i) deep += "/*";
  for (int i = 0; i < 100000; ++i) deep += "*/";
  deep += " + $4";
  EXPECT_EQ(count_parameters(deep), 4u);
  // The first quote opens a string, the pairs after it are doubled quotes, and the last of the
  // 1048576 closes it.
  EXPECT_EQ(count_parameters(std::string(1 << 20, '\'')), 0u);  // an even run of quotes is strings only
}

TEST(MayReturnRows, OnlyPlainWritesWithoutReturningAreRuledOut) {
  struct Case {
    std::string_view sql;
    bool rows;
  };
  // True is the answer in case of doubt. A leading comment or `WITH` hides the write, and
  // `UPDATEd` is a different word from `update`.
  const Case cases[] = {
      {"UPDATE b SET y = y + 1 WHERE a_id = $1", false},
      {"  delete FROM b WHERE id = $1", false},
      {"\n\tInsert INTO a (id) VALUES ($1)", false},
      {"INSERT INTO a (id) VALUES ($1) RETURNING id", true},
      {"UPDATE b SET y = 1 Returning *", true},
      {"DELETE FROM b WHERE note = 'returning'", true},  // a mere mention keeps the plan step
      {"UPDATEd", true},
      {"SELECT 1", true},
      {"WITH d AS (DELETE FROM b RETURNING y) SELECT y FROM d", true},
      {"WITH x AS (SELECT 1) DELETE FROM b", true},
      {"/* c */ DELETE FROM b", true},
      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(may_return_rows(c.sql), c.rows) << c.sql;
}

}  // namespace
}  // namespace vorn::postgres
