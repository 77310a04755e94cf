#pragma once
// QueryPlanLogger: records the bytecode analysis of one statement (every step of every branch with
// its memory state, the fork points, unmodelled rows, the branch endings) while trace logging is
// enabled for the target "vorn::explain", and emits one record when destroyed: the SQL's summary,
// a Graphviz DOT document of the analysis and the quoted SQL. With trace off it keeps nothing.

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "vorn/sqlite/explain/analysis.h"
#include "vorn/sqlite/explain/int_map.h"

namespace vorn::sqlite::explain {

inline constexpr std::string_view kExplainTarget = "vorn::explain";

// One recorded step: the program position and the memory state as the step began.
struct InstructionHistory {
  std::size_t position = 0;
  MemoryState state;
};

class QueryPlanLogger {
 public:
  // REQUIRES: `sql` and `program` outlive the logger.
  QueryPlanLogger(std::string_view sql, std::span<const ProgramRow> program) : sql_(sql), program_(program) {}
  // Emits the record (finish); never throws.
  ~QueryPlanLogger();
  QueryPlanLogger(const QueryPlanLogger&) = delete;
  QueryPlanLogger& operator=(const QueryPlanLogger&) = delete;

  // Whether a trace record for "vorn::explain" would be accepted by either facade; not cached.
  static bool log_enabled();

  void add_branch(const QueryState& state, const BranchParent& parent);
  void add_operation(std::size_t position, const QueryState& state);
  void add_unknown_operation(std::size_t position);
  void add_result(const QueryState& state, BranchResult result);

  // The DOT document of what was recorded.
  std::string dot() const;
  // The record's message: summary, "; program:", the document and the quoted statement block.
  std::string message() const;
  // Whether anything at all was recorded.
  bool empty() const { return steps_.len() == 0 && outcomes_.len() == 0 && origins_.len() == 0 && unknown_.empty(); }

 private:
  void finish() const;

  std::string_view sql_;
  std::span<const ProgramRow> program_;
  IntMap<BranchParent> origins_;
  IntMap<BranchResult> outcomes_;
  IntMap<IntMap<InstructionHistory>> steps_;
  std::set<std::size_t> unknown_;
};

// Backslashes doubled, double quotes made single quotes, line breaks written \n.
std::string dot_escape_string(std::string_view text);

}  // namespace vorn::sqlite::explain
