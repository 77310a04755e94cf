/*
 * Checks the SQL text and the arguments that a QueryBuilder gathers. The tests append pieces and
 * binds, compare sql(), then build a query and either inspect its arguments or run it on a
 * scripted executor that records what it receives. Once built, a builder refuses further pushes
 * and builds until reset(), though its text stays readable; the later tests pin down both sides of
 * that rule.
 */
#include "vorn/core/query_builder.h"

#include <functional>

#include <gtest/gtest.h>

#include "testing/fake_executor.h"
#include "testing/internal_bug.h"
#include "vorn/core/runtime.h"

namespace vorn::testing {
namespace {

using Builder = QueryBuilder<ScriptDb>;

TEST(QueryBuilder, SeparatorsGoBetweenSeparatedPiecesOnly) {
  Builder plain("T ");
  plain.separated(", ").push("P1").push("P2").push("P3");
  EXPECT_EQ(plain.sql(), "T P1, P2, P3");

  Builder mixed("T ");
  auto list = mixed.separated(" S ");
  // The separator goes in front of a push that is not the first: "P1" starts the list, "$1" and "
  // piece" are joined on directly, then " S " precedes "P2".
  list.push("P1").push_bind_unseparated(std::int64_t{1}).push_unseparated(" piece").push("P2");
  EXPECT_EQ(mixed.sql(), "T P1$1 piece S P2");

  Builder values("VALUES ");
  values.push(42).push(' ').push(std::string_view("x"));
  EXPECT_EQ(values.sql(), "VALUES 42 x");
}

TEST(QueryBuilder, PlaceholdersCountPerBuilder) {
  Builder first("SELECT ");
  first.push_bind(std::int64_t{1}).push(", ").push_bind(std::string("b")).push(", ").push_bind(std::int64_t{3});
  EXPECT_EQ(first.sql(), "SELECT $1, $2, $3");
  Builder second("SELECT ");
  second.push_bind(std::int64_t{9});
  EXPECT_EQ(second.sql(), "SELECT $1");
}

// The shape of the nullability lookup: three binds per column in a "UNION ALL "-separated list.
TEST(QueryBuilder, BuildsARunnableScalarQueryOverItsText) {
  Builder b("SELECT NOT attnotnull FROM ( ");
  auto rows = b.separated("UNION ALL ");
  for (std::int64_t k = 0; k < 2; ++k) {
    rows.push("( SELECT ").push_bind_unseparated(k);
    // A UNION ALL takes its column names from the first SELECT, so the aliases appear just for k
    // == 0. Placeholders number on across rounds, $1 to $3 and then $4 to $6. Each round ends in a
    // space because the separator does not begin with one.
    rows.push_unseparated(k == 0 ? "::int4 AS idx, " : "::int4, ").push_bind_unseparated(std::optional<std::int64_t>(16384));
    rows.push_unseparated(k == 0 ? "::int4 AS table_id, " : "::int4, ").push_bind_unseparated(std::optional<std::int64_t>());
    rows.push_unseparated(k == 0 ? "::int2 AS col_idx ) " : "::int2 ) ");
  }
  b.push(") AS col LEFT JOIN pg_catalog.pg_attribute ON table_id IS NOT NULL AND attrelid = table_id AND attnum = "
         "col_idx ORDER BY idx");
  const char* expected =
      "SELECT NOT attnotnull FROM ( ( SELECT $1::int4 AS idx, $2::int4 AS table_id, $3::int2 AS col_idx ) UNION ALL ( "
      "SELECT $4::int4, $5::int4, $6::int2 ) ) AS col LEFT JOIN pg_catalog.pg_attribute ON table_id IS NOT NULL AND "
      "attrelid = table_id AND attnum = col_idx ORDER BY idx";
  EXPECT_EQ(b.sql(), expected);

  ScriptExecutor conn;
  conn.replies.push_back({script_row({{"BOOL", "f"}}), script_row({{"NULL", std::nullopt}})});
  auto flags = rt::block_on(b.build_query_scalar<std::optional<bool>>().fetch_all(conn));
  ASSERT_TRUE(flags) << flags.error().display();
  EXPECT_EQ(*flags, (std::vector<std::optional<bool>>{false, std::nullopt}));
  ASSERT_EQ(conn.runs.size(), 1u);
  EXPECT_EQ(conn.runs[0].sql, expected);
  // Null binds keep their slot, so the value at index 2 still belongs to $3.
  EXPECT_EQ(conn.runs[0].arguments->values,
            (std::vector<std::optional<std::string>>{"0", "16384", std::nullopt, "1", "16384", std::nullopt}));
  EXPECT_TRUE(conn.runs[0].persistent);
  EXPECT_EQ(b.sql(), expected);  // still readable after build
}

TEST(QueryBuilder, ABuilderWithoutBindsBuildsAPresentEmptyArgumentList) {
  Builder b("SELECT 1");
  Query<ScriptDb> q = b.build();
  EXPECT_EQ(q.sql(), "SELECT 1");
  EXPECT_TRUE(q.persistent());
  auto args = q.take_arguments();
  // The outer test is for success, the inner one for arguments being there at all; an empty list
  // still counts as present.
  ASSERT_TRUE(args && *args);
  EXPECT_EQ((*args)->len(), 0u);
}

TEST(QueryBuilder, MisuseStops) {
  const std::string reuse = "QueryBuilder must be reset before reuse after `.build()`";
  struct Case {
    const char* name;
    std::function<void(Builder&)> call;
  };
  const std::vector<Case> after_build = {
      {"push", [](Builder& b) { b.push("x"); }},
      {"push_bind", [](Builder& b) { b.push_bind(std::int64_t{1}); }},
      {"separated", [](Builder& b) { (void)b.separated(","); }},
      {"build", [](Builder& b) { (void)b.build(); }},
      {"build_query_scalar", [](Builder& b) { (void)b.build_query_scalar<std::int64_t>(); }},
  };
  for (const Case& c : after_build) {
    // A new builder for each case, so that the call under test meets one that was built exactly
    // once.
    Builder b("SELECT ");
    b.push_bind(std::int64_t{1});
    (void)b.build();
    EXPECT_EQ(internal_bug_text([&] { c.call(b); }), reuse) << c.name;
    EXPECT_EQ(b.sql(), "SELECT $1") << c.name;
  }

  Builder b("SELECT ");
  EXPECT_EQ(internal_bug_text([&] { b.push_bind(Poison{"no"}); }), "Failed to add argument");
  // The failed bind leaves no "$1" in the text, which would be a placeholder without a value.
  EXPECT_EQ(b.sql(), "SELECT ");
}

TEST(QueryBuilder, ResetRestoresTheInitialTextAndFreshArguments) {
  Builder b("SELECT ");
  b.push_bind(std::int64_t{1});
  (void)b.build();
  b.reset();
  b.push_bind(std::int64_t{2});
  // Numbering starts again at $1, and the value 1 bound before the reset is gone, leaving "2" as
  // the single argument.
  EXPECT_EQ(b.sql(), "SELECT $1");
  auto args = b.build().take_arguments();
  EXPECT_EQ((*args)->values, (std::vector<std::optional<std::string>>{"2"}));
}

}  // namespace
}  // namespace vorn::testing
