#include "vorn/postgres/explain.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "vorn/core/json_parse.h"

namespace vorn::postgres {
namespace {

using Nullables = std::vector<std::optional<bool>>;
constexpr std::optional<bool> unknown = std::nullopt;

json::Value load_plan(const std::string& name) {
  std::ifstream file("src/testdata/plans/" + name + ".json");
  EXPECT_TRUE(file) << name;
  std::stringstream text;
  text << file.rdbuf();
  auto parsed = json::parse(text.str());
  EXPECT_TRUE(parsed) << name;
  return parsed ? std::move(parsed).value() : json::Value();
}

Nullables plan_step(const json::Value& v) {
  auto explain = read_explain(v);
  EXPECT_TRUE(explain);
  return explain ? nullables_from_plan(*explain) : Nullables{};
}

// Plans captured from PostgreSQL 15 (EXPLAIN (VERBOSE, FORMAT JSON) EXECUTE under a generic
// plan) over a(id, x NOT NULL) with 1,000 rows and b(id, a_id, y NOT NULL) with 500, and
// v = SELECT a.x, b.y FROM a LEFT JOIN b ON b.a_id = a.id.
struct PlanCase {
  const char* name;
  const char* sql;
  Nullables expected;
};

const PlanCase plan_cases[] = {
    {"left", "SELECT a.x, b.y FROM a LEFT JOIN b ON b.a_id = a.id", {unknown, true}},
    {"right", "SELECT a.x, b.y FROM b RIGHT JOIN a ON b.a_id = a.id", {unknown, true}},
    {"left_order", "SELECT a.x, b.y FROM a LEFT JOIN b ON b.a_id = a.id ORDER BY a.x", {unknown, true}},
    {"full", "SELECT a.x, b.y FROM a FULL JOIN b ON b.a_id = a.id", {true, true}},
    {"param", "SELECT a.x, b.y FROM a LEFT JOIN b ON b.a_id = a.id WHERE a.id = $1", {unknown, true}},
    {"group", "SELECT b.y, count(*) FROM a LEFT JOIN b ON b.a_id = a.id GROUP BY b.y", {true, unknown}},
    {"subq", "SELECT s.x, s.y FROM (SELECT a.x, b.y FROM a LEFT JOIN b ON b.a_id = a.id LIMIT 5) s", {unknown, true}},
    {"lat", "SELECT a.x, t.y FROM a LEFT JOIN LATERAL (SELECT b.y FROM b WHERE b.a_id = a.id LIMIT 1) t ON true",
     {unknown, true}},
    {"subq2",
     "SELECT s.y FROM a JOIN (SELECT b.y, b.a_id FROM a LEFT JOIN b ON b.a_id = a.id ORDER BY 1 LIMIT 5) s "
     "ON s.a_id = a.id",
     {true}},
    // The scans rename the join's outputs (s.y, t.y), so their outputs are marked as a whole.
    {"view_limit", "SELECT s.y FROM (SELECT y FROM v ORDER BY x LIMIT 3) s JOIN a ON true", {true}},
    {"cte", "WITH t AS MATERIALIZED (SELECT a.x, b.y FROM a LEFT JOIN b ON b.a_id = a.id) SELECT t.x, t.y FROM t",
     {true, true}},
    {"cte2",
     "WITH t AS MATERIALIZED (SELECT a.x, b.y FROM a LEFT JOIN b ON b.a_id = a.id) "
     "SELECT t.y, a.x FROM t JOIN a ON a.x = t.x",
     {true, unknown}},
};

// Among these: a Sort on top of the join (no join type at the top), a hash join of type Right
// whose NULL-extended side is its Outer child, and outer joins below Aggregate, Limit, Subquery
// Scan and CTE Scan nodes. A column the join can make NULL must never stay unmarked.
TEST(ExplainPlan, OuterJoinOutputsAreNullableAtAnyDepth) {
  for (const PlanCase& c : plan_cases) {
    EXPECT_EQ(plan_step(load_plan(c.name)), c.expected) << c.name << ": " << c.sql;
  }
}

TEST(ExplainPlan, ElementsOfOtherShapesContributeNothing) {
  const char* texts[] = {
      R"([])",
      R"([{"NoPlan": {}}])",
      R"([{"Plan": 5}])",
      R"([{"Plan": {"Node Type": "Result"}}])",
      R"([{"Plan": {"Output": "a.x"}}])",
      R"([{"Plan": {"Output": ["a.x"], "Join Type": 3}}])",
      R"([{"Plan": {"Output": ["a.x"], "Plans": {"Output": []}}}])",
      R"([7, {"Plan": {"Output": ["a.x"]}}])",
  };
  for (const char* text : texts) {
    auto v = json::parse(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(plan_step(*v), Nullables{}) << text;
  }
  EXPECT_FALSE(read_explain(*json::parse(R"({"Plan": {}})")));
}

TEST(ExplainPlan, NullMembersCountAsAbsentAndEqualOutputsAreAllMarked) {
  auto v = json::parse(R"([{"Plan": {
      "Output": ["a.x", "b.y", "b.y"], "Join Type": "Left", "Parent Relationship": null,
      "Plans": [{"Parent Relationship": "Outer", "Output": ["a.x"]},
                {"Parent Relationship": "Inner", "Output": ["b.y"], "Plans": null}]}}])");
  ASSERT_TRUE(v);
  EXPECT_EQ(plan_step(*v), (Nullables{unknown, true, true}));
}

TEST(ExplainPlan, SemiAndAntiJoinsNullExtendNothing) {
  auto v = json::parse(R"([{"Plan": {"Output": ["a.x"], "Join Type": "Anti",
      "Plans": [{"Parent Relationship": "Outer", "Output": ["a.x"]},
                {"Parent Relationship": "Inner", "Output": ["a.x"]}]}}])");
  ASSERT_TRUE(v);
  EXPECT_EQ(plan_step(*v), (Nullables{unknown}));
}

TEST(ExplainPlan, DeepPlansAreWalkedWithoutRecursion) {
  // 2,000 nested Left joins; the innermost scan's output is NULL-extended.
  json::Value node = {{"Node Type", "Seq Scan"}, {"Parent Relationship", "Inner"}, {"Output", {"z.q"}}};
  for (int i = 0; i < 2000; ++i) {
    json::Value parent = {{"Join Type", "Left"}, {"Parent Relationship", "Outer"}, {"Output", {"z.q"}}};
    parent["Plans"] = json::Value::array({json::Value{{"Parent Relationship", "Outer"}}, std::move(node)});
    node = std::move(parent);
  }
  node["Output"] = {"a.x", "z.q"};
  json::Value explain = json::Value::array({json::Value{{"Plan", std::move(node)}}});
  EXPECT_EQ(plan_step(explain), (Nullables{unknown, true}));
}

TEST(ExplainPlan, MergeReplacesOnlyKnownPlanEntries) {
  Nullables catalog{false, false, true, unknown};
  merge_nullables(catalog, Nullables{true, unknown});
  EXPECT_EQ(catalog, (Nullables{true, false, true, unknown}));
  merge_nullables(catalog, Nullables{unknown, unknown, unknown, unknown, true});
  EXPECT_EQ(catalog, (Nullables{true, false, true, unknown}));
}

}  // namespace
}  // namespace vorn::postgres
