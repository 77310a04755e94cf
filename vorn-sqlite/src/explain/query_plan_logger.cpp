/*
 * Collects the steps, forks and outcomes of a program's analysis and, on destruction, emits them
 * as one trace message containing a Graphviz DOT document. The recording calls fill maps keyed by
 * branch id, and dot() joins those maps through (branch, step) pairs. It first draws one cluster
 * per program row, then one chain of edges per branch. Recording and emitting both check
 * log_enabled() first, so with tracing off the maps stay empty.
 */
#include "vorn/sqlite/explain/query_plan_logger.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "vorn/core/log.h"
#include "vorn/core/logger.h"
#include "vorn/core/text.h"
#include "vorn/core/trace.h"

namespace vorn::sqlite::explain {

namespace {

constexpr std::string_view kModulePath = "vorn_sqlite::logger";

// Used only to ask whether a collector wants this target; the message itself goes out through the
// event callsite below.
constexpr trace::Metadata kProbeMeta{"explain", kExplainTarget, trace::Level::Trace, kModulePath, kModulePath, 0,
                                     {}, trace::CallsiteKind::Hint};
trace::Callsite g_probe(kProbeMeta);

constexpr trace::Metadata kEventMeta{"event", kExplainTarget, trace::Level::Trace, kModulePath, kModulePath, 0,
                                     trace::kMessageField, trace::CallsiteKind::Event};
trace::Callsite g_event(kEventMeta);

constexpr std::string_view kColours[] = {"blue",    "red",    "cyan",      "yellow", "green", "magenta",
                                         "orange",  "purple", "orangered", "sienna", "olivedrab", "pink"};
constexpr std::string_view kColourSuffixes[] = {"1", "4", "3", "2"};

// Both halves of the document build names here, for example b0p3 for step 3 of branch 0, so the
// edges meet the points drawn inside the row clusters.
std::string node(const BranchParent& c) { return fmt::format("b{}p{}", c.id, c.idx); }

}  // namespace

// Works one character at a time, so a backslash it adds is not escaped again. Double quotes become
// single quotes and cannot be told apart from them afterwards.
std::string dot_escape_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == '\\') out += "\\\\";
    else if (ch == '"') out += '\'';
    else if (ch == '\n') out += "\\n";
    else out += ch;
  }
  return out;
}

bool QueryPlanLogger::log_enabled() {
  if (log::enabled(log::Level::Trace, kExplainTarget)) return true;
  return trace::probe_enabled(g_probe);
}

void QueryPlanLogger::add_branch(const QueryState& state, const BranchParent& parent) {
  if (!log_enabled()) return;
  // A record keyed past kMaxKey is dropped: a logger never fails the analysis.
  (void)origins_.insert(state.branch_id, parent);
}

// Keeps the memory as it stood before the row took effect. dot() relies on this: the change a row
// made is the difference between its step and the next one.
void QueryPlanLogger::add_operation(std::size_t position, const QueryState& state) {
  if (!log_enabled()) return;
  if (auto steps = steps_.get_mut_or_default(state.branch_id))
    (void)(*steps)->insert(state.instruction_counter, InstructionHistory{position, state.mem});
}

void QueryPlanLogger::add_unknown_operation(std::size_t position) {
  if (!log_enabled()) return;
  unknown_.insert(position);
}

void QueryPlanLogger::add_result(const QueryState& state, BranchResult result) {
  if (!log_enabled()) return;
  (void)outcomes_.insert(state.branch_id, std::move(result));
}

std::string QueryPlanLogger::dot() const {
  // The step table, keyed by (branch, step index).
  std::unordered_map<BranchParent, const InstructionHistory*, BranchParentHash> step_table;
  // The table holds pointers into steps_, which stay valid because nothing changes steps_ while
  // the document is built.
  for (const auto& [b, hist] : steps_.iter_entries())
    for (const auto& [i, h] : hist->iter_entries()) step_table.emplace(BranchParent{b, i}, h);
  // The steps recorded at each program position.
  IntMap<std::vector<BranchParent>> uses;
  for (const auto& [c, h] : step_table)
    if (auto list = uses.get_mut_or_default(static_cast<std::int64_t>(h->position))) (*list)->push_back(c);
  // In step order, so that the document does not depend on the hash map's order.
  for (std::size_t p = 0; p < uses.len(); ++p)
    if (std::vector<BranchParent>* list = uses.get_mut(static_cast<std::int64_t>(p)))
      std::sort(list->begin(), list->end(),
                [](const BranchParent& a, const BranchParent& b) { return std::pair(a.id, a.idx) < std::pair(b.id, b.idx); });
  // The branches forked at each step.
  std::unordered_map<BranchParent, std::vector<BranchParent>, BranchParentHash> forks;
  for (const auto& [b, o] : origins_.iter_entries()) forks[*o].push_back(BranchParent{b, 0});
  // Holds first steps of forked branches whose state differs from the step they forked from. The
  // row loop fills it and the branch loop reads it, so the rows must be drawn first.
  std::unordered_set<BranchParent, BranchParentHash> changed;

  std::string out = "digraph {\nsubgraph operations {\nstyle=\"rounded\";\nnode [shape=\"point\"];\n";
  for (std::size_t p = 0; p < program_.size(); ++p) {
    out += fmt::format("subgraph cluster_{} {{ label=\"{}\"", p, dot_escape_string(program_[p].text()));
    if (unknown_.count(p)) out += " style=dashed";
    out += ";\n";
    // Successors are grouped by the text of their state change. The ordered map keeps the output
    // stable and puts the empty text, meaning no change, first.
    std::map<std::string, std::vector<std::pair<BranchParent, std::optional<BranchParent>>>> groups;
    out += fmt::format("i{}[style=invis];", p);
    const std::vector<BranchParent>* here = uses.get(static_cast<std::int64_t>(p));
    if (here) {
      for (const BranchParent& c : *here) {
        const InstructionHistory* ch = step_table.at(c);
        BranchParent n{c.id, c.idx + 1};
        auto nh = step_table.find(n);
        // A step with no successor in its branch is listed alone, without a tooltip.
        if (nh != step_table.end()) groups[nh->second->state.diff(ch->state)].emplace_back(c, n);
        else groups[""].emplace_back(c, std::nullopt);
        auto f = forks.find(c);
        if (f == forks.end()) continue;
        for (const BranchParent& k : f->second) {
          auto kh = step_table.find(k);
          // A fork that was merged before it recorded a step has no target here; the branch
          // section still draws it.
          if (kh == step_table.end()) continue;
          std::string d = kh->second->state.diff(ch->state);
          if (!d.empty()) changed.insert(k);
          groups[d].emplace_back(c, k);
        }
      }
      // Forking steps are named outside the state boxes, since a fork with a changed state
      // otherwise appears only under its joined name.
      for (const BranchParent& c : *here)
        if (forks.count(c)) out += fmt::format("\"{}\";", node(c));
    } else if (p > 0) {
      // A row that no step reached is tied to the previous row by an invisible edge.
      out += fmt::format("i{}->i{}[style=invis];", p - 1, p);
    }
    std::size_t g = 0;
    for (const auto& [d, pairs] : groups) {
      // Successors without a state change get no box but still use up a number, so in a row that
      // has them the first box is s1.
      if (!d.empty()) out += fmt::format("subgraph \"cluster_i{}s{}\" {{\nlabel=\"{}\"\n", p, g, dot_escape_string(d));
      for (const auto& [c, n] : pairs) {
        if (!n) {
          out += fmt::format("\"{}\";", node(c));
          continue;
        }
        std::size_t t = step_table.at(*n)->position;
        // A changed fork gets a point of its own, such as b0p1_b1p0, which the branch section
        // places between the two steps.
        if (changed.count(*n)) out += fmt::format("\"{}_{}\"[tooltip=\"next:{}\"];", node(c), node(*n), t);
        else out += fmt::format("\"{}\"[tooltip=\"next:{}\"];", node(c), t);
      }
      if (!d.empty()) out += "}\n";
      ++g;
    }
    out += "}\n";
  }
  out += "};\n";

  // Runs to the highest id with steps or an outcome, so ids between are drawn even when they have
  // no records. With nothing recorded it is 0 and branch 0 still appears.
  std::int64_t h = std::max(steps_.last_index().value_or(0), outcomes_.last_index().value_or(0));
  out += "subgraph branches {\n";
  for (std::int64_t b = 0; b <= h; ++b) {
    out += fmt::format("subgraph b{}{{", b);
    // The colour changes with each id and the shade every twelve: branch 14 gives 14 % 12 = 2 and
    // 14 / 12 = 1, so cyan4.
    out += fmt::format("edge [colorscheme=x11 color={}{}];", kColours[b % 12], kColourSuffixes[(b / 12) % 4]);
    std::vector<BranchParent> chain;
    // The chain starts at the step the branch forked from, so its first edge leaves the parent. It
    // also gives a fork without steps a place to draw its outcome from.
    if (const BranchParent* o = origins_.get(b))
      if (step_table.count(*o)) chain.push_back(*o);
    if (const IntMap<InstructionHistory>* hist = steps_.get(b))
      for (const auto& [i, unused] : hist->iter_entries()) chain.push_back(BranchParent{b, i});
    if (!chain.empty()) {
      BranchParent prev = chain.front();
      for (std::size_t i = 1; i < chain.size(); ++i) {
        const BranchParent& c = chain[i];
        if (changed.count(c))
          out += fmt::format("\"{}\" -> \"{}_{}\" -> \"{}\"\n", node(prev), node(prev), node(c), node(c));
        else
          out += fmt::format("\"{}\" -> \"{}\";", node(prev), node(c));
        prev = c;
      }
      // The outcome hangs from the last node of the chain; a branch with an empty chain shows
      // none.
      const BranchResult* r = outcomes_.get(b);
      if (!r) {
        out += fmt::format("\"{}\" ->\"NoResult\"; \"NoResult\" [shape=box];", node(prev));
      } else if (r->kind == BranchResult::Kind::Dedup) {
        out += fmt::format("\"{}\"->\"{}\" [style=dotted]", node(prev), node(r->dedup));
      } else {
        std::string e = dot_escape_string(r->text());
        // The node is named by its text, so branches that end with the same text point to one
        // shared box.
        out += fmt::format("\"{}\" ->\"{}\"; \"{}\" [shape=box];", node(prev), e, e);
      }
    }
    out += "};\n";
  }
  out += "};\n}\n";
  return out;
}

std::string QueryPlanLogger::message() const {
  std::string summary = parse_query_summary(sql_);
  std::string block;
  // If the summary equals the SQL, the block stays empty and prints as a pair of quotes. Otherwise
  // an ellipsis marks the cut and the full SQL follows the document.
  if (summary != sql_) {
    summary += " \u2026";
    block = "\n\n" + std::string(sql_) + "\n";
  }
  return fmt::format("{}; program:\n{}\n\n{}", summary, dot(), debug_str(block));
}

void QueryPlanLogger::finish() const {
  if (!log_enabled()) return;
  trace::emit_message(g_event, [&] { return message(); });
}

QueryPlanLogger::~QueryPlanLogger() {
  // An exception leaving a destructor would end the process, so it is caught here.
  try {
    finish();
  } catch (...) {
    // A logger never fails the analysis.
  }
}

}  // namespace vorn::sqlite::explain
