/*
 * Works out from a query's EXPLAIN JSON which result columns an outer join may fill with NULL.
 * read_explain turns each array element into a flat vector of plan nodes linked by child indices,
 * and an element it can't use becomes ExplainOther. nullables_from_plan takes the first element
 * and lets visit_plan match node outputs by text against the root's outputs. merge_nullables then
 * lays the findings over the catalog's answers. A plan can only prove that a column is nullable,
 * so entries are either true or unknown.
 */
#include "vorn/postgres/explain.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "vorn/core/json_reader.h"

namespace vorn::postgres {
namespace {

// An optional text member: absent or null leaves `out` empty; another type fails the node.
bool read_text(const json::Value& object, std::string_view key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Absent or null leaves `out` empty, which differs from an empty array. The texts are gathered in
// a local vector first, so a failure halfway leaves `out` untouched.
bool read_output(const json::Value& object, std::optional<std::vector<std::string>>& out) {
  auto it = object.find("Output");
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  std::vector<std::string> texts;
  texts.reserve(it->size());
  for (const json::Value& text : *it) {
    if (!text.is_string()) return false;
    texts.push_back(text.get<std::string>());
  }
  out = std::move(texts);
  return true;
}

// Reads the node tree below `top` breadth first, so every child index exceeds its parent's.
std::optional<Plan> read_plan(const json::Value& top) {
  if (!top.is_object()) return std::nullopt;
  Plan plan;
  std::vector<const json::Value*> pending{&top};
  // plan.nodes and pending grow together, so slot i of one always belongs to entry i of the other.
  // The loop tests pending.size() afresh on each round because children are appended while it
  // runs.
  plan.nodes.emplace_back();
  for (std::size_t index = 0; index < pending.size(); ++index) {
    const json::Value& object = *pending[index];
    PlanNode node;
    if (!read_text(object, "Node Type", node.node_type) || !read_text(object, "Join Type", node.join_type) ||
        !read_text(object, "Parent Relationship", node.parent_relationship) ||
        !read_text(object, "Subplan Name", node.subplan_name) || !read_text(object, "CTE Name", node.cte_name) ||
        !read_output(object, node.output)) {
      return std::nullopt;
    }
    if (auto it = object.find("Plans"); it != object.end() && !it->is_null()) {
      if (!it->is_array()) return std::nullopt;
      for (const json::Value& child : *it) {
        if (!child.is_object()) return std::nullopt;
        // The size before emplace_back is the index the child is about to get.
        node.children.push_back(plan.nodes.size());
        plan.nodes.emplace_back();
        pending.push_back(&child);
      }
    }
    // The node is built in a local and stored by index, since adding children can reallocate
    // plan.nodes and would invalidate a reference into it.
    plan.nodes[index] = std::move(node);
  }
  return plan;
}

bool is(const std::optional<std::string>& text, std::string_view expected) { return text && *text == expected; }

// Tells whether the join can emit rows in which this child's columns are all NULL. For "Left" that
// is the "Inner" child, for "Right" the "Outer" one and for "Full" both; other join types give
// false.
bool null_extends(const PlanNode& join, const PlanNode& child) {
  if (is(join.join_type, "Left")) return is(child.parent_relationship, "Inner");
  if (is(join.join_type, "Right")) return is(child.parent_relationship, "Outer");
  if (is(join.join_type, "Full")) return is(child.parent_relationship, "Inner") || is(child.parent_relationship, "Outer");
  return false;
}

bool is_outer_join(const PlanNode& node) {
  return is(node.join_type, "Left") || is(node.join_type, "Right") || is(node.join_type, "Full");
}

}  // namespace

Explain read_explain_element(const json::Value& v) {
  if (!v.is_object()) return ExplainOther{};
  auto it = v.find("Plan");
  if (it == v.end()) return ExplainOther{};
  // One malformed node anywhere in the tree discards the whole plan, so no conclusions are drawn
  // from a partial tree.
  if (auto plan = read_plan(*it)) return std::move(*plan);
  return ExplainOther{};
}

json::JsonResult<std::vector<Explain>> read_explain(const json::Value& v) {
  if (!v.is_array()) return unexpected(json::invalid_type(v, "a sequence"));
  std::vector<Explain> out;
  out.reserve(v.size());
  for (const json::Value& element : v) out.push_back(read_explain_element(element));
  return out;
}

// Sets entries of `nullables` to true and never clears one. `outputs` must outlive the call
// because the lookup table holds views into it.
void visit_plan(const Plan& plan, std::span<const std::string> outputs,
                std::vector<std::optional<bool>>& nullables) {
  const std::vector<PlanNode>& nodes = plan.nodes;
  // A multimap, because the same text may be selected several times and each of its positions has
  // to be marked.
  std::unordered_multimap<std::string_view, std::size_t> positions;
  for (std::size_t i = 0; i < outputs.size() && i < nullables.size(); ++i) positions.emplace(outputs[i], i);
  auto mark_outputs = [&](const PlanNode& node) {
    if (!node.output) return;
    for (const std::string& text : *node.output) {
      auto [first, last] = positions.equal_range(text);
      for (auto it = first; it != last; ++it) nullables[it->second] = true;
    }
  };

  // Children come after their parents, so one backward pass sees every subtree before its root.
  std::vector<bool> has_outer_join(nodes.size(), false);
  for (std::size_t i = nodes.size(); i-- > 0;) {
    bool found = is_outer_join(nodes[i]);
    for (std::size_t child : nodes[i].children) found = found || has_outer_join[child];
    has_outer_join[i] = found;
  }

  std::unordered_set<std::string_view> ctes_with_outer_join;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const PlanNode& node = nodes[i];
    if (has_outer_join[i] && node.subplan_name && node.subplan_name->starts_with("CTE ")) {
      // Drops the four characters of "CTE ", so "CTE t" is stored as "t" and can be compared with
      // a scan's CTE name.
      ctes_with_outer_join.insert(std::string_view(*node.subplan_name).substr(4));
    }
    if (is_outer_join(node)) {
      for (std::size_t child : node.children) {
        if (null_extends(node, nodes[child])) mark_outputs(nodes[child]);
      }
    }
    // A subquery scan may rename columns, for example b.y to s.y, so the join's own texts no
    // longer match the root. All of the scan's outputs are marked instead, which may include
    // columns that can't be NULL.
    if (is(node.node_type, "Subquery Scan") &&
        std::any_of(node.children.begin(), node.children.end(), [&](std::size_t c) { return has_outer_join[c]; })) {
      mark_outputs(node);
    }
  }
  // CTE scans need a second pass, since a scan may have a lower index than the subplan that
  // defines its CTE.
  if (ctes_with_outer_join.empty()) return;
  for (const PlanNode& node : nodes) {
    if (is(node.node_type, "CTE Scan") && node.cte_name && ctes_with_outer_join.contains(*node.cte_name)) {
      mark_outputs(node);
    }
  }
}

std::vector<std::optional<bool>> nullables_from_plan(std::span<const Explain> explain) {
  if (explain.empty()) return {};
  const Plan* plan = std::get_if<Plan>(&explain.front());
  // Without root outputs there are no column positions to report on, so the result is empty rather
  // than a list of unknowns.
  if (!plan || plan->nodes.empty() || !plan->nodes.front().output) return {};
  const std::vector<std::string>& outputs = *plan->nodes.front().output;
  std::vector<std::optional<bool>> nullables(outputs.size());
  visit_plan(*plan, outputs, nullables);
  return nullables;
}

// Known plan entries replace catalog entries and unknown ones leave them alone. Surplus entries on
// either side are ignored, so the catalog keeps its length.
void merge_nullables(std::vector<std::optional<bool>>& catalog, std::span<const std::optional<bool>> plan) {
  std::size_t n = std::min(catalog.size(), plan.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (plan[i]) catalog[i] = plan[i];
  }
}

}  // namespace vorn::postgres
