#pragma once
// The query plan that `EXPLAIN (VERBOSE, FORMAT JSON)` returns, read as far as nullability
// inference needs it, and the walk that finds the result columns an outer join can make NULL.
// Pure data; no connection. Plans are kept flat (nodes with child indices) and walked without
// recursion, so a plan of any depth is safe.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "vorn/core/json_form.h"

namespace vorn::postgres {

// One plan node; each member is absent when its key is absent or null.
struct PlanNode {
  std::optional<std::string> node_type;            // "Node Type"
  std::optional<std::string> join_type;            // "Join Type": Inner, Left, Right, Full, Semi, Anti
  std::optional<std::string> parent_relationship;  // "Parent Relationship": Outer, Inner, InitPlan, ...
  std::optional<std::string> subplan_name;         // "Subplan Name": "CTE t" for a CTE's plan
  std::optional<std::string> cte_name;             // "CTE Name" of a CTE Scan
  std::optional<std::vector<std::string>> output;  // "Output"
  std::vector<std::size_t> children;               // "Plans", as indices into Plan::nodes
};

// A plan tree; nodes[0] is the top node, and every child index is greater than its parent's.
struct Plan {
  std::vector<PlanNode> nodes;
};

// One element of the EXPLAIN array: a plan (an object with a "Plan" member that reads as a plan
// node tree) or anything else.
struct ExplainOther {};
using Explain = std::variant<Plan, ExplainOther>;

// Reads the EXPLAIN array. Fails only when the value is not an array; an element that does not
// have the shape of a plan reads as ExplainOther.
json::JsonResult<std::vector<Explain>> read_explain(const json::Value& v);

// Reads one element: Plan when it has the shape, else ExplainOther. Never fails.
Explain read_explain_element(const json::Value& v);

// Marks in `nullables` (one entry per entry of `outputs`, the top node's output texts) every
// output that can be NULL because of an outer join anywhere in the plan:
// - at a join node, the outputs of its NULL-extended children (Left: the Inner child, Right:
//   the Outer child, Full: both);
// - at a Subquery Scan or CTE Scan whose rows come from a plan with such a join, all of its
//   outputs (the scan renames the columns, so the join's own output texts no longer match).
// Outputs are matched by exact text; every position with an equal text is marked true.
void visit_plan(const Plan& plan, std::span<const std::string> outputs,
                std::vector<std::optional<bool>>& nullables);

// The plan step of nullability inference over the EXPLAIN result: one entry per output of the
// first element's top node (true where an outer join can make it NULL, else unknown), or an
// empty list when the first element is no plan or its top node has no output list.
std::vector<std::optional<bool>> nullables_from_plan(std::span<const Explain> explain);

// Merges the plan step into the catalog step: over the shorter of the two lists, a known plan
// entry replaces the catalog entry.
void merge_nullables(std::vector<std::optional<bool>>& catalog, std::span<const std::optional<bool>> plan);

}  // namespace vorn::postgres
