// The abstract interpreter: the branch work list, the step budget and visit limit, and the
// transition rule of every modelled opcode of SQLite 3.46.0.

#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>

#include "vorn/core/utf8.h"
#include "vorn/sqlite/explain/analysis.h"
#include "vorn/sqlite/explain/query_plan_logger.h"
#include "explain/functions.h"
#include "explain/opcodes.h"

namespace vorn::sqlite::explain {

namespace {

DataType opcode_to_type(std::string_view name) {
  if (name == "Real") return DataType::Float;
  if (name == "Blob") return DataType::Blob;
  if (name == "And" || name == "Or") return DataType::Bool;
  if (name == "NewRowid" || name == "Rowid" || name == "Count" || name == "Int64" || name == "Integer")
    return DataType::Integer;
  if (name == "String8" || name == "String") return DataType::Text;
  return DataType::Null;
}

DataType affinity_to_type(std::uint8_t affinity) {
  switch (affinity) {
    case 'A': return DataType::Blob;
    case 'B': return DataType::Text;
    case 'C': return DataType::Numeric;
    case 'D': return DataType::Integer;
    case 'E': return DataType::Float;
    default: return DataType::Null;
  }
}

RegDataType single(DataType t, std::optional<bool> nullable) { return RegDataType(ColumnType::single(t, nullable)); }
RegDataType null_reg() { return RegDataType(ColumnType::null()); }

// Sets the nullability of a register holding a single column type; others are left alone.
void set_nullable(RegDataType* reg, bool nullable) {
  if (ColumnType* c = reg ? reg->as_single() : nullptr)
    if (ColumnType::Single* single_ = c->as_single()) single_->nullable = nullable;
}

bool is_integral(DataType t) { return t == DataType::Integer || t == DataType::Bool || t == DataType::Int4; }

// A register after SQLite applies the affinity letter `affinity` to it in place (applyAffinity,
// with the REAL step of Affinity and MakeRecord): the storage class may change, whether the value
// is NULL never does. The declared date and time types name no storage class and are kept.
RegDataType with_affinity(const RegDataType& reg, std::uint8_t affinity) {
  if (reg.as_single() && reg.as_single()->as_record()) return reg;
  const DataType t = reg.map_to_datatype();
  const std::optional<bool> n = reg.map_to_nullable();
  const bool number = is_integral(t) || t == DataType::Float || t == DataType::Numeric;
  // TEXT: a number becomes its text; text, a blob and NULL stay as they are.
  if (affinity == 'B') return number ? single(DataType::Text, n) : reg;
  // BLOB and none change nothing.
  if (affinity < 'C') return reg;
  // The numeric ones (NUMERIC and above): text becomes a number only when it reads as one.
  if (t == DataType::Text) return single(DataType::Null, n);
  // REAL: every number ends REAL.
  if (affinity == 'E') return number ? single(DataType::Float, n) : reg;
  // NUMERIC and INTEGER: a real that is a whole number becomes an integer.
  if (t == DataType::Float && affinity < 'E') return single(DataType::Null, n);
  return reg;
}

// The type a function of `known`'s class gives for a first argument of type `arg`.
DataType result_type(const FunctionResult& known, DataType arg) {
  using T = FunctionResult::Type;
  switch (known.type) {
    case T::Integer: return DataType::Integer;
    case T::Float: return DataType::Float;
    case T::Text: return DataType::Text;
    case T::Blob: return DataType::Blob;
    case T::Arg: return arg;
    case T::Numeric: return arg == DataType::Text || arg == DataType::Blob ? DataType::Float : arg;
    case T::TextOrBlob: return arg == DataType::Blob ? DataType::Blob : DataType::Text;
    case T::IntOrFloat: return is_integral(arg) ? DataType::Integer : DataType::Float;
    case T::Unknown: return DataType::Null;
  }
  return DataType::Null;
}

std::optional<bool> nullable_of(const RegDataType* reg) { return reg ? reg->map_to_nullable() : std::nullopt; }
DataType type_of(const RegDataType* reg) { return reg ? reg->map_to_datatype() : DataType::Null; }

// The value of a built-in scalar function whose `arguments` arguments (-1: not known how many)
// start at register `first`.
KeyResult<RegDataType> scalar_value(const FunctionResult& known, const IntMap<RegDataType>& r, std::int64_t first,
                                    std::optional<int> arguments) {
  using N = FunctionResult::Nulls;
  const RegDataType* arg = arguments != 0 ? VORN_TRY(r.find(first)) : nullptr;
  std::optional<bool> n;
  switch (known.nulls) {
    case N::Never: n = false; break;
    case N::Always: n = true; break;
    case N::FirstArg: n = arguments == 0 ? std::optional(false) : nullable_of(arg); break;
    case N::FromArgs:
      if (arguments && *arguments >= 0 && *arguments <= kMaxKey && first <= kMaxKey) {
        n = false;
        for (std::int64_t k = 0; k < *arguments; ++k) n = either_nullable(n, nullable_of(r.get(first + k)));
      } else if (nullable_of(arg) == true) {
        n = true;
      }
      break;
  }
  return single(result_type(known, type_of(arg)), n);
}

// The accumulator of a built-in aggregate after a step with argument `arg`.
RegDataType step_value(const FunctionResult& known, const RegDataType* arg) {
  using N = FunctionResult::Nulls;
  std::optional<bool> n = known.nulls == N::Never ? std::optional(false)
                          : known.nulls == N::Always ? std::optional(true)
                                                     : nullable_of(arg);
  return single(result_type(known, type_of(arg)), n);
}

// The result of a built-in aggregate from its accumulator `acc`, which holds NULL when no row was
// stepped; `window` for the value of a window's frame, which may hold no row.
RegDataType final_value(const FunctionResult& known, const RegDataType* acc, bool window) {
  using N = FunctionResult::Nulls;
  using T = FunctionResult::Type;
  bool fixed = known.type == T::Integer || known.type == T::Float || known.type == T::Text || known.type == T::Blob;
  DataType t = fixed ? result_type(known, DataType::Null) : type_of(acc);
  std::optional<bool> n = known.nulls == N::Never ? std::optional(false)
                          : known.nulls == N::Always || window ? std::optional(true)
                                                               : nullable_of(acc);
  return single(t, n);
}

bool is_arithmetic(std::string_view name) {
  return name == "Add" || name == "Subtract" || name == "Multiply" || name == "Divide";
}

DataType operator_type(std::string_view name) {
  if (name == "Concat") return DataType::Text;
  if (name == "And" || name == "Or" || name == "BitAnd" || name == "BitOr" || name == "ShiftLeft" ||
      name == "ShiftRight")
    return DataType::Integer;
  return DataType::Null;
}

// Records inside records deeper than this read as unknown values: a loop that packs a table's
// rows into its own rows cannot nest them without bound.
constexpr int kMaxRecordDepth = 4;

void clamp_depth(ColumnType& c, int depth) {
  ColumnType::Record* rec = c.as_record();
  if (!rec) return;
  if (depth >= kMaxRecordDepth) {
    c = ColumnType();
    return;
  }
  rec->columns.for_each_value_mut([&](ColumnType& inner) { clamp_depth(inner, depth + 1); });
}

RegDataType record_of(IntMap<ColumnType> cols) {
  ColumnType c(ColumnType::Record{std::move(cols)});
  clamp_depth(c, 0);
  return RegDataType(std::move(c));
}

class Analysis {
 public:
  Analysis(std::string_view sql, const std::vector<ProgramRow>& program, const SchemaMap& schema,
           AnalysisTrace* trace, std::uint32_t budget)
      : program_(program), schema_(schema), logger_(sql, program), trace_(trace), budget_(budget), gas_(budget) {
    ops_.reserve(program.size());
    for (const ProgramRow& row : program) ops_.push_back(find_opcode(row.opcode));
    // Registers whose known integer is where a subroutine or coroutine goes on: merging two of
    // them would lose the way back.
    for (std::size_t i = 0; i < program.size(); ++i) {
      Rule rule = rule_at(i);
      std::int64_t reg = program[i].p1;
      bool returns = rule == Rule::Gosub || rule == Rule::Return || rule == Rule::InitCoroutine ||
                     rule == Rule::Yield || rule == Rule::EndCoroutine;
      if (!returns || reg < 0 || reg > kMaxKey) continue;
      if (control_.size() <= static_cast<std::size_t>(reg)) control_.resize(static_cast<std::size_t>(reg) + 1);
      control_[static_cast<std::size_t>(reg)] = 1;
    }
    // Each row that opens a table or index makes the table numbered by its place among them, so
    // that the table map stays as dense as the program's cursors.
    table_of_.assign(program.size(), 0);
    std::int64_t tables = 0;
    for (std::size_t i = 0; i < program.size(); ++i)
      if (rule_at(i) == Rule::OpenRead || rule_at(i) == Rule::OpenEphemeral) table_of_[i] = tables++;
    join_point_.assign(program_.size(), false);
    loop_end_.assign(program_.size(), 0);
    for (std::size_t i = 0; i < program.size(); ++i) mark_jump_targets(i);
  }

  Result<ExplainResult> run() {
    QueryState first;
    first.branch_id = next_id_++;
    first.visited.assign(program_.size(), 0);
    merged_.resize(program_.size());
    states_.push_back({std::move(first), nullptr});
    while (!states_.empty()) {
      Queued q = std::move(states_.back());
      states_.pop_back();
      if (q.merged) {
        // The branch runs from everything that was merged into its state while it waited.
        q.state.mem = q.merged->state;
        q.state.visited = q.merged->visited;
        q.merged->queued = false;
      }
      VORN_TRY(run_branch(q.state, q.merged != nullptr));
    }
    if (trace_) trace_->gas_left = gas_;
    ExplainResult merged = merge_result_rows(results_);
    // Branches the budget cut short may have emitted NULL anywhere: no column is known NOT NULL.
    if (budget_spent_)
      for (auto& n : merged.nullable) n = either_nullable(n, std::nullopt);
    for (std::size_t i = 0; i < program_.size(); ++i)
      if (rule_at(i) == Rule::NullRow || rule_at(i) == Rule::IfNullRow) merged.null_rows = true;
    return merged;
  }

 private:
  struct Ending {
    bool ends = false;
    BranchResult result = BranchResult::of(BranchResult::Kind::Halt);
  };
  static Ending next() { return {}; }
  static Ending end(BranchResult::Kind k) { return {true, BranchResult::of(k)}; }
  // What a rule gives: a fault of the program text fails the analysis (the outer error); a
  // number the maps refuse as a key ends the branch (the inner one).
  using RuleResult = Result<KeyResult<Ending>>;

  // At one position, at most this many merged states are kept apart by their known integers
  // (flags, counters).
  static constexpr std::size_t kKeptApart = 4;
  // Steps (at least kApartSteps, or kApartStepsPerRow per program row) within which states are
  // kept apart so; beyond, every state merges with the last one that agrees on the rest, so that
  // the work left grows with the program, not with the number of flag combinations (one per
  // outer join, say).
  static constexpr std::size_t kApartSteps = 2000;
  static constexpr std::size_t kApartStepsPerRow = 4;

  // The states that met at one position, merged into one.
  struct Merged {
    MemoryState state;
    BranchParent first;                 // the branch that brought the first of them
    bool queued = false;                // a queued branch will run from `state`
    std::vector<std::uint8_t> visited;  // the fewest runs of each row among their branch lines
  };
  struct Queued {
    QueryState state;
    Merged* merged;  // null for the first branch and for forks outside the program
  };

  // Runs `s` until it ends or waits at a join point for the branches it forked; `resumed` when
  // it starts from its own merged state.
  Result<void> run_branch(QueryState& s, bool resumed) {
    forks_from_ = states_.size();
    while (s.mem.program_i < program_.size()) {
      std::size_t pos = s.mem.program_i;
      if (join_point_[pos] && !resumed) {
        Arrival a = arrive(s);
        if (a.earlier) return finish(s, {true, BranchResult::duplicate(*a.earlier)});
        if (a.waits) return {};
      }
      resumed = false;
      logger_.add_operation(pos, s);
      ++s.instruction_counter;
      if (gas_ == 0) {
        budget_spent_ = true;
        return finish(s, end(BranchResult::Kind::GasLimit));
      }
      --gas_;
      if (s.visited[pos] > 2) return finish(s, end(BranchResult::Kind::LoopLimit));
      ++s.visited[pos];
      // A register, cursor or table number the maps refuse ends the branch.
      KeyResult<Ending> stepped = VORN_TRY(step(s, pos));
      Ending e = stepped ? std::move(stepped).value() : end(BranchResult::Kind::Error);
      if (e.ends) return finish(s, std::move(e));
      // Whatever is jumped to may be reached again on another way.
      if (s.mem.program_i != pos + 1) mark_join_point(s.mem.program_i);
    }
    return {};
  }

  Result<void> finish(QueryState& s, Ending e) {
    if (trace_) trace_->outcomes.emplace_back(s.branch_id, e.result);
    logger_.add_result(s, std::move(e.result));
    return {};
  }

  QueryState new_branch(const QueryState& s) {
    QueryState f;
    f.branch_id = next_id_++;
    f.branch_parent = BranchParent{s.branch_id, s.instruction_counter - 1};
    f.instruction_counter = 0;
    f.visited = s.visited;
    f.mem = s.mem;
    return f;
  }

  void mark_join_point(std::size_t pos) {
    if (pos < join_point_.size()) join_point_[pos] = true;
  }

  // A row at or after `from` jumps back to `pos`: the last such row is the end of a loop body.
  void mark_jump_back(std::size_t from, std::size_t pos) {
    mark_join_point(pos);
    if (pos < loop_end_.size() && pos <= from) loop_end_[pos] = std::max(loop_end_[pos], from);
  }

  // Whether one of the branches the running one forked since it started is queued inside a loop
  // body that jumps back to `pos` (the null-row path of an outer join, say): the running branch
  // then waits for it at `pos`. A fork that leaves the body (past a loop's end) is not waited for:
  // it runs the rest of the program.
  bool waits_for_forks(std::size_t pos) const {
    for (std::size_t i = forks_from_; i < states_.size(); ++i) {
      std::size_t at = states_[i].state.mem.program_i;
      if (at > pos && at <= loop_end_[pos]) return true;
    }
    return false;
  }

  // The positions row `i` may jump to or make a subroutine or coroutine come back to.
  void mark_jump_targets(std::size_t i) {
    const ProgramRow& row = program_[i];
    switch (rule_at(i)) {
      case Rule::Jump:
        mark_jump_back(i, target_of(row.p1));
        mark_jump_back(i, target_of(row.p3));
        break;
      case Rule::InitCoroutine:
        mark_join_point(target_of(row.p3));
        break;
      case Rule::Gosub:
      case Rule::Yield:
        mark_join_point(i + 1);
        break;
      default:
        break;
    }
    const OpcodeInfo* op = ops_[i];
    if (op && op->may_jump() && row.p2 != 0) mark_jump_back(i, target_of(row.p2));
  }

  Rule rule_at(std::size_t i) const { return ops_[i] ? ops_[i]->rule : Rule::Unknown; }

  // Counts the slot runs a copy of a state kept for later holds; once they outgrow their budget,
  // the step budget counts as spent.
  void keep(const QueryState& s, std::size_t copies) {
    copied_runs_ += copies * runs_of(s);
    if (copied_runs_ > kCopyBudget) gas_ = 0;
  }

  struct Arrival {
    std::optional<BranchParent> earlier;  // `s` ends: this branch's merged state covers it
    bool waits = false;                   // `s` is queued beneath the branches it forked
  };

  // A branch `s` that reaches a join point on its way. It ends when a merged state there covers
  // it or takes it in while queued. Otherwise its state is merged there and, when it forked since
  // it last started to a place that may jump back here, it waits beneath those forks, so that
  // what they bring here joins it first.
  Arrival arrive(QueryState& s) {
    auto [m, met] = meet(s);
    if (met == Met::TakenIn || met == Met::Covered) return {m->first, false};
    if (met == Met::Widened) {
      // Going on from the merged state, the branch may run a row as often as the first that came
      // here did: a one-time step (Once) that one of them has yet to take is taken again.
      s.mem = m->state;
      s.visited = m->visited;
    }
    if (!waits_for_forks(s.mem.program_i)) return {};
    m->queued = true;
    states_.insert(states_.begin() + static_cast<std::ptrdiff_t>(forks_from_), Queued{std::move(s), m});
    return {std::nullopt, true};
  }

  enum class Met {
    Fresh,    // the first state of its kind at its position
    TakenIn,  // merged into a state still queued
    Covered,  // the merged state covers it
    Widened,  // the merged state was widened to cover it
  };

  // Merges the state of `s` into the merged state at its position.
  std::pair<Merged*, Met> meet(const QueryState& s) {
    auto [m, fresh] = merged_at(s.mem);
    if (fresh) {
      m->state = s.mem;
      m->first = s.get_reference();
      m->visited = s.visited;
      keep(s, 1);
      return {m, Met::Fresh};
    }
    bool widened = m->state.join(s.mem);
    if (!m->queued && !widened) return {m, Met::Covered};
    fewest_visits(m->visited, s.visited);
    return {m, m->queued ? Met::TakenIn : Met::Widened};
  }

  // The merged state that `m` joins at its position, or a new one (true) to fill. States merge
  // when they agree on the return addresses, the cursors and which tables exist; a few at each
  // position are also kept apart by their other known integers.
  std::pair<Merged*, bool> merged_at(const MemoryState& m) {
    auto& here = merged_[m.program_i];
    Merged* last_alike = nullptr;
    std::size_t alike = 0;
    for (const auto& e : here) {
      Likeness l = likeness(e->state, m);
      if (!l.mergeable) continue;
      if (l.same_integers) return {e.get(), false};
      last_alike = e.get();
      ++alike;
    }
    std::size_t allowance = std::max(kApartSteps, kApartStepsPerRow * program_.size());
    std::size_t apart = steps_taken() < allowance ? kKeptApart : 1;
    if (alike >= apart) return {last_alike, false};
    here.push_back(std::make_unique<Merged>());
    return {here.back().get(), true};
  }

  std::size_t steps_taken() const { return budget_ - gas_; }

  static bool same_int(const RegDataType* a, const RegDataType* b) {
    const std::int64_t* u = a ? a->as_int() : nullptr;
    const std::int64_t* v = b ? b->as_int() : nullptr;
    return (u == nullptr) == (v == nullptr) && (u == nullptr || *u == *v);
  }

  // Whether two states keep apart for register values `a` and `b`: two different known integers,
  // or a known integer and a register never written. A register written with a value that is not
  // a known integer (a counter that was stepped) joins either.
  static bool ints_differ(const RegDataType* a, const RegDataType* b) {
    const std::int64_t* u = a ? a->as_int() : nullptr;
    const std::int64_t* v = b ? b->as_int() : nullptr;
    if (u && v) return *u != *v;
    return (u && !b) || (v && !a);
  }

  struct Likeness {
    bool mergeable = false;      // same return addresses, cursors and tables
    bool same_integers = false;  // and no other register holding two different known integers
  };

  Likeness likeness(const MemoryState& a, const MemoryState& b) const {
    Likeness out{true, true};
    out.mergeable = a.p == b.p && a.t.zip(b.t, [](std::size_t, const TableDataType* x, const TableDataType* y) {
      return (x == nullptr) == (y == nullptr);
    });
    if (!out.mergeable) return out;
    out.mergeable = a.r.zip(b.r, [&](std::size_t i, const RegDataType* x, const RegDataType* y) {
      bool control = i < control_.size() && control_[i] != 0;
      if (control) return (x == nullptr) == (y == nullptr) && same_int(x, y);
      if (ints_differ(x, y)) out.same_integers = false;
      return true;
    });
    return out;
  }

  // A row that one of two merged branch lines ran fewer times may run that often again.
  static void fewest_visits(std::vector<std::uint8_t>& into, const std::vector<std::uint8_t>& other) {
    std::size_t n = std::min(into.size(), other.size());
    std::uint8_t* a = into.data();
    const std::uint8_t* b = other.data();
    for (std::size_t i = 0; i < n; ++i) a[i] = std::min(a[i], b[i]);
  }

  void dropped(QueryState& f, const BranchParent& earlier) {
    BranchResult r = BranchResult::duplicate(earlier);
    if (trace_) trace_->outcomes.emplace_back(f.branch_id, r);
    logger_.add_result(f, std::move(r));
  }

  // Queues a fork, unless a state queued or run from its position already covers it; a state
  // still queued there takes it in.
  void push(QueryState f) {
    logger_.add_branch(f, *f.branch_parent);
    if (f.mem.program_i >= program_.size()) {
      states_.push_back({std::move(f), nullptr});
      return;
    }
    mark_join_point(f.mem.program_i);
    auto [m, met] = meet(f);
    if (met == Met::TakenIn || met == Met::Covered) return dropped(f, m->first);
    // The queued copy.
    keep(f, 1);
    m->queued = true;
    states_.push_back({std::move(f), m});
  }

  // The runs of a state's maps (a table's columns are copied with the run of tables that holds
  // it, once one of the copies writes there) and its visit counts, taken as runs of their size.
  static std::size_t runs_of(const QueryState& s) {
    return s.mem.r.runs() + s.mem.p.runs() + s.mem.t.runs() + s.visited.size() / kRunBytes;
  }

  // A fork to `target` with no other change.
  void fork_to(const QueryState& s, std::int64_t target) {
    QueryState f = new_branch(s);
    f.mem.program_i = static_cast<std::size_t>(target);
    push(std::move(f));
  }
  // A fork to `target` with `change` applied to its state; a change that refuses a key (it
  // returns an Expected) forks nothing and hands the refusal back.
  template <class Change>
  KeyResult<void> fork_to(const QueryState& s, std::int64_t target, Change&& change) {
    QueryState f = new_branch(s);
    using Changed = decltype(change(f.mem));
    if constexpr (std::is_void_v<Changed>) {
      change(f.mem);
    } else {
      if (Changed changed = change(f.mem); !changed) return unexpected(std::move(changed).error());
    }
    f.mem.program_i = static_cast<std::size_t>(target);
    push(std::move(f));
    return {};
  }

  static void jump(QueryState& s, std::int64_t target) { s.mem.program_i = static_cast<std::size_t>(target); }

  static Result<std::string_view> p4_text(const ProgramRow& row) {
    auto text = validate_utf8(std::span<const std::uint8_t>(row.p4));
    if (!text) return unexpected(Error::protocol(text.error().display()));
    return *text;
  }

  // A jump target below 0 ends the branch like one past the end.
  static std::size_t target_of(std::int64_t v) {
    return v < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(v);
  }

  bool is_yield(std::int64_t pos) const {
    return pos >= 0 && static_cast<std::size_t>(pos) < program_.size() &&
           rule_at(static_cast<std::size_t>(pos)) == Rule::Yield;
  }

  // Applies the row's rule. Every register the opcode writes and the rule did not set on the
  // branch that goes on is left unknown: an opcode modelled only in part never keeps a stale value.
  RuleResult step(QueryState& s, std::size_t pos) {
    const ProgramRow& row = program_[pos];
    row_ = &row;
    written_ = 0;
    KeyResult<Ending> e = VORN_TRY(apply_rule(s, pos));
    if (e && !e->ends)
      if (KeyResult<void> forgot = forget_writes(s.mem, pos); !forgot) return unexpected(std::move(forgot).error());
    return e;
  }

  // Writes `v` to register `k` of the branch that goes on.
  KeyResult<void> put(MemoryState& m, std::int64_t k, RegDataType v) {
    VORN_TRY(m.r.set(k, std::move(v)));
    kept(k);
    return {};
  }
  // Counts register `k` as set by the rule (a rule that leaves it as it is on purpose).
  void kept(std::int64_t k) {
    if (k == row_->p1) written_ |= 1;
    if (k == row_->p2) written_ |= 2;
    if (k == row_->p3) written_ |= 4;
  }
  // The columns of cursor `c`; a pseudo cursor reading a negative register is refused.
  static KeyResult<const IntMap<ColumnType>*> columns_ref(const CursorDataType& c, const MemoryState& m) {
    if (const CursorDataType::Pseudo* p = c.as_pseudo()) VORN_TRY(m.r.find(p->reg));
    return c.columns_ref(m.t, m.r);
  }
  // r[to] = a copy of r[from], unknown when r[from] was never written.
  KeyResult<void> copy(MemoryState& m, std::int64_t from, std::int64_t to) {
    const RegDataType* reg = VORN_TRY(m.r.find(from));
    RegDataType v = reg ? *reg : RegDataType();
    return put(m, to, std::move(v));
  }
  // Applies the affinity letters `affinities` in place to the registers from `first`; an absent
  // register stays unknown. False when the run starts below 0 or reaches past every register number.
  KeyResult<bool> apply_affinities(MemoryState& m, std::int64_t first, std::span<const std::uint8_t> affinities) {
    if (affinities.empty()) return true;
    if (first < 0 || first > kMaxKey || affinities.size() > static_cast<std::size_t>(kMaxKey - first)) return false;
    for (std::size_t k = 0; k < affinities.size(); ++k) {
      std::int64_t key = first + static_cast<std::int64_t>(k);
      if (const RegDataType* reg = m.r.get(key)) {
        RegDataType v = with_affinity(*reg, affinities[k]);
        VORN_TRY(put(m, key, std::move(v)));
      }
    }
    return true;
  }
  // Leaves unknown every register the opcode at `pos` writes that the rule did not set.
  KeyResult<void> forget_writes(MemoryState& m, std::size_t pos) {
    const OpcodeInfo* op = ops_[pos];
    if (!op) return {};
    if (op->writes_p1() && !(written_ & 1)) VORN_TRY(put(m, row_->p1, RegDataType()));
    if (op->writes_p2() && !(written_ & 2)) VORN_TRY(put(m, row_->p2, RegDataType()));
    if (op->writes_p3() && !(written_ & 4)) VORN_TRY(put(m, row_->p3, RegDataType()));
    return {};
  }

  RuleResult apply_rule(QueryState& s, std::size_t pos) {
    const ProgramRow& row = program_[pos];
    const std::int64_t p1 = row.p1, p2 = row.p2, p3 = row.p3;
    MemoryState& m = s.mem;
    auto advance = [&] { m.program_i = pos + 1; };
    auto here = static_cast<std::int64_t>(pos);

    switch (rule_at(pos)) {
      case Rule::Goto:
        m.program_i = target_of(p2);
        return next();
      case Rule::Gosub:
        VORN_TRY(put(m, p1, RegDataType::integer(here)));
        m.program_i = target_of(p2);
        return next();
      // Foreign-key counters are not followed: the jump is always taken.
      case Rule::FkIfZero:
        m.program_i = target_of(p2);
        return next();
      case Rule::Fork:
        // A counter the opcode steps (DecrJumpZero, IfNotZero) is unknown on both paths.
        VORN_TRY(forget_writes(m, pos));
        fork_to(s, p2);
        advance();
        return next();
      case Rule::Once:
        // Falls through on the first execution along the branch line and jumps on every later
        // one; the skipping path of a first run, which would leave the registers it guards
        // unset, does not exist.
        if (s.visited[pos] == 1) advance();
        else m.program_i = target_of(p2);
        return next();
      case Rule::RowSetRead:
        // Falls through with the row id read into r[P3].
        fork_to(s, p2);
        VORN_TRY(put(m, p3, single(DataType::Integer, false)));
        advance();
        return next();
      case Rule::IfNullRow:
        // On a null row SQLite sets r[P3] to NULL before it jumps.
        VORN_TRY(fork_to(s, p2, [&](MemoryState& f) { return f.r.set(p3, null_reg()); }));
        kept(p3);
        advance();
        return next();
      // A register of type Null may hold any value (a bound parameter reads as Null) and an
      // absent one is unknown: only a known NOT NULL register decides the test.
      case Rule::IsNull: {
        const RegDataType* reg = VORN_TRY(m.r.find(p1));
        bool may_jump = !reg || reg->map_to_nullable().value_or(true);
        if (may_jump) VORN_TRY(fork_to(s, p2, [&](MemoryState& f) { return f.r.set(p1, RegDataType()); }));
        set_nullable(VORN_TRY(m.r.find_mut(p1)), false);
        advance();
        return next();
      }
      case Rule::NotNull: {
        const RegDataType* reg = VORN_TRY(m.r.find(p1));
        bool may_fall = !reg || reg->map_to_nullable().value_or(true);
        VORN_TRY(fork_to(s, p2, [&](MemoryState& f) { set_nullable(f.r.get_mut(p1), false); }));
        if (may_fall) {
          VORN_TRY(m.r.set(p1, RegDataType()));
          advance();
          return next();
        }
        return end(BranchResult::Kind::Branched);
      }
      case Rule::MustBeInt:
        if (p2 != 0) fork_to(s, p2);
        advance();
        return next();
      // Each path takes r[P1] to hold what sent it that way when P3 is 0 (SQLite leaves it as it is).
      case Rule::If: {
        const RegDataType* reg = VORN_TRY(m.r.find(p1));
        const std::int64_t* v = reg ? reg->as_int() : nullptr;
        bool may_jump = !v || *v != 0;
        bool may_fall = !v || *v == 0;
        if (may_jump)
          VORN_TRY(fork_to(s, p2, [&](MemoryState& f) -> KeyResult<void> {
            if (p3 == 0) VORN_TRY(f.r.set(p1, RegDataType::integer(1)));
            return {};
          }));
        if (may_fall) {
          if (p3 == 0) VORN_TRY(m.r.set(p1, RegDataType::integer(0)));
          advance();
          return next();
        }
        return end(BranchResult::Kind::Branched);
      }
      case Rule::IfPos: {
        const RegDataType* reg = VORN_TRY(m.r.find(p1));
        const std::int64_t* v = reg ? reg->as_int() : nullptr;
        bool may_jump = !v || *v >= 1;
        bool may_fall = !v || *v < 1;
        bool looping = s.visited[pos] > 1;
        // On purpose unlike SQLite, which subtracts P3: a known count goes down by one per jump.
        if (may_jump || looping)
          VORN_TRY(fork_to(s, p2, [&](MemoryState& f) {
            RegDataType* fr = f.r.get_mut(p1);
            if (fr && fr->as_int()) *fr = RegDataType::integer(*fr->as_int() - 1);
          }));
        // SQLite counts r[P1] down only when it jumps.
        kept(p1);
        if (may_fall) {
          advance();
          return next();
        }
        if (looping) {
          if (v) VORN_TRY(put(m, p1, single(DataType::Integer, false)));
          advance();
          return next();
        }
        return end(BranchResult::Kind::Branched);
      }
      case Rule::Rewind: {
        if (p2 == 0) {
          advance();
          return next();
        }
        const CursorDataType* cur = VORN_TRY(m.p.find(p1));
        if (!cur) return end(BranchResult::Kind::Branched);
        const CursorDataType c = *cur;
        std::optional<bool> e = c.is_empty(m.t);
        if (e.value_or(true))
          VORN_TRY(fork_to(s, p2, [&](MemoryState& f) {
            const TableDataType* table = c.as_normal() ? f.t.get(c.as_normal()->table) : nullptr;
            if (table && table->is_empty != true) c.table_mut(f.t)->is_empty = true;
          }));
        if (e == true) return end(BranchResult::Kind::Branched);
        advance();
        return next();
      }
      case Rule::InitCoroutine:
        VORN_TRY(put(m, p1, RegDataType::integer(p3)));
        if (p2 != 0) m.program_i = target_of(p2);
        else advance();
        return next();
      case Rule::EndCoroutine: {
        const RegDataType* reg = VORN_TRY(m.r.find(p1));
        if (reg && reg->as_int() && is_yield(*reg->as_int())) {
          std::int64_t target = program_[static_cast<std::size_t>(*reg->as_int())].p2;
          VORN_TRY(m.r.remove(p1));
          m.program_i = target_of(target);
          return next();
        }
        return end(BranchResult::Kind::Error);
      }
      // The return address is dropped once used (SQLite keeps it until BeginSubrtn clears it).
      case Rule::Return: {
        const RegDataType* reg = VORN_TRY(m.r.find(p1));
        if (reg && reg->as_int()) {
          std::int64_t v = *reg->as_int();
          VORN_TRY(m.r.remove(p1));
          m.program_i = target_of(v + 1);
          return next();
        }
        if (p3 == 1) {
          advance();
          return next();
        }
        return end(BranchResult::Kind::Error);
      }
      case Rule::Yield: {
        const RegDataType* reg = VORN_TRY(m.r.find(p1));
        if (reg && reg->as_int()) {
          std::int64_t v = *reg->as_int();
          std::int64_t target = is_yield(v) ? v + 1 : v;
          VORN_TRY(put(m, p1, RegDataType::integer(here)));
          m.program_i = target_of(target);
          return next();
        }
        return end(BranchResult::Kind::Error);
      }
      // All three targets are taken, and the fall-through too.
      case Rule::Jump:
        fork_to(s, p1);
        fork_to(s, p2);
        fork_to(s, p3);
        advance();
        return next();
      case Rule::Column: {
        RegDataType value;
        if (const CursorDataType* cur = VORN_TRY(m.p.find(p1)))
          if (const IntMap<ColumnType>* cols = VORN_TRY(columns_ref(*cur, m)))
            if (const ColumnType* col = VORN_TRY(cols->find(p2))) value = RegDataType(*col);
        VORN_TRY(put(m, p3, std::move(value)));
        advance();
        return next();
      }
      case Rule::Sequence:
        VORN_TRY(put(m, p2, single(DataType::Integer, false)));
        advance();
        return next();
      case Rule::RowData: {
        IntMap<ColumnType> cols;
        if (const CursorDataType* cur = VORN_TRY(m.p.find(p1)))
          if (const IntMap<ColumnType>* c = VORN_TRY(columns_ref(*cur, m))) cols = *c;
        VORN_TRY(put(m, p2, record_of(std::move(cols))));
        advance();
        return next();
      }
      // P4, when present, holds the affinities SQLite applies to the inputs in place first.
      case Rule::MakeRecord: {
        if (p2 < 0 || p2 > kMaxKey || p1 > kMaxKey) return end(BranchResult::Kind::Error);
        if (!VORN_TRY(apply_affinities(m, p1, row.p4))) return end(BranchResult::Kind::Error);
        std::vector<ColumnType> cols;
        for (std::int64_t k = 0; k < p2; ++k) {
          const RegDataType* reg = VORN_TRY(m.r.find(p1 + k));
          cols.push_back(reg ? reg->map_to_columntype() : ColumnType());
        }
        VORN_TRY(put(m, p3, record_of(IntMap<ColumnType>::from_dense_record(cols))));
        advance();
        return next();
      }
      case Rule::Insert: {
        const RegDataType* reg = VORN_TRY(m.r.find(p2));
        const CursorDataType* cur = VORN_TRY(m.p.find(p1));
        const TableDataType* table = cur && cur->as_normal() ? m.t.get(cur->as_normal()->table) : nullptr;
        if (reg && table && reg->as_single()) {
          TableDataType after = *table;
          if (const ColumnType::Record* rec = reg->as_single()->as_record()) {
            // A table that may already hold rows keeps what those rows may hold.
            after.cols = table->is_empty == true ? rec->columns : join_rows(table->cols, rec->columns);
            after.is_empty = false;
          } else if (reg->as_single()->map_to_datatype() == DataType::Null) {
            after.is_empty = false;
          }
          VORN_TRY(m.t.set(cur->as_normal()->table, std::move(after)));
        }
        advance();
        return next();
      }
      case Rule::Delete: {
        const CursorDataType* cur = VORN_TRY(m.p.find(p1));
        if (TableDataType* table = cur ? cur->table_mut(m.t) : nullptr)
          if (table->is_empty == false) table->is_empty.reset();
        advance();
        return next();
      }
      case Rule::OpenPseudo:
        VORN_TRY(m.p.insert(p1, CursorDataType(CursorDataType::Pseudo{p2})));
        advance();
        return next();
      case Rule::OpenDup:
        if (const CursorDataType* cur = VORN_TRY(m.p.find(p2))) {
          CursorDataType copy = *cur;
          VORN_TRY(m.p.insert(p1, copy));
        }
        advance();
        return next();
      case Rule::OpenRead: {
        IntMap<ColumnType> cols;
        if (p3 == 0 || p3 == 1) {
          auto it = schema_.find({p3, p2});
          if (it != schema_.end()) cols = it->second;
        }
        VORN_TRY(m.p.expand(p1));
        VORN_TRY(m.t.insert(table_of_[pos], TableDataType{std::move(cols), std::nullopt, false}));
        VORN_TRY(m.p.insert(p1, CursorDataType(CursorDataType::Normal{table_of_[pos]})));
        advance();
        return next();
      }
      case Rule::OpenEphemeral: {
        if (p2 < 0 || p2 > kMaxKey) return end(BranchResult::Kind::Error);
        VORN_TRY(m.p.expand(p1));
        VORN_TRY(m.t.insert(table_of_[pos], TableDataType{IntMap<ColumnType>::from_elem(ColumnType::null(), static_cast<std::size_t>(p2)), true, false}));
        VORN_TRY(m.p.insert(p1, CursorDataType(CursorDataType::Normal{table_of_[pos]})));
        advance();
        return next();
      }
      case Rule::Variable:
        VORN_TRY(put(m, p2, null_reg()));
        advance();
        return next();
      case Rule::HaltIfNull:
        set_nullable(VORN_TRY(m.r.find_mut(p3)), false);
        advance();
        return next();
      case Rule::Function: {
        std::string_view f = VORN_TRY(p4_text(row));
        if (f == "last_insert_rowid(0)") {
          VORN_TRY(put(m, p3, single(DataType::Integer, false)));
        } else if (f == "date(-1)" || f == "time(-1)" || f == "datetime(-1)" || f == "strftime(-1)") {
          VORN_TRY(put(m, p3, single(DataType::Text, p2 != 0)));
        } else if (f == "julianday(-1)") {
          VORN_TRY(put(m, p3, single(DataType::Float, p2 != 0)));
        } else if (f == "unixepoch(-1)") {
          VORN_TRY(put(m, p3, single(DataType::Integer, p2 != 0)));
        } else if (FunctionName fn = parse_function_name(f); auto known = scalar_function(fn.name)) {
          VORN_TRY(put(m, p3, VORN_TRY(scalar_value(*known, m.r, p2, fn.arguments))));
        } else {
          logger_.add_unknown_operation(pos);
        }
        advance();
        return next();
      }
      case Rule::NullRow: {
        if (const CursorDataType* cur = VORN_TRY(m.p.find(p1))) {
          CursorDataType c = *cur;
          // What holds already is not written again, so the state stays shared with its copies.
          const TableDataType* table = c.as_normal() ? m.t.get(c.as_normal()->table) : nullptr;
          if (table && !table->null_row) c.table_mut(m.t)->null_row = true;
          bool nullable = true;
          if (const IntMap<ColumnType>* cols = VORN_TRY(columns_ref(c, m)))
            cols->for_each_value([&](const ColumnType& col) {
              if (const auto* single_ = col.as_single()) nullable = nullable && single_->nullable == true;
            });
          if (IntMap<ColumnType>* cols = nullable ? nullptr : c.columns_mut(m.t, m.r))
            cols->for_each_value_mut([](ColumnType& col) {
              if (auto* single_ = col.as_single()) single_->nullable = true;
            });
        }
        advance();
        return next();
      }
      // The accumulator r[P3] holds the value the function would give for the rows stepped so far.
      case Rule::AggStep: {
        std::string_view f = VORN_TRY(p4_text(row));
        if (auto known = aggregate_function(parse_function_name(f).name)) VORN_TRY(put(m, p3, step_value(*known, VORN_TRY(m.r.find(p2)))));
        advance();
        return next();
      }
      // r[P3] = the value of the accumulator r[P1]; a window's frame may hold no row.
      case Rule::AggValue: {
        std::string_view f = VORN_TRY(p4_text(row));
        if (auto known = aggregate_function(parse_function_name(f).name))
          VORN_TRY(put(m, p3, final_value(*known, VORN_TRY(m.r.find(p1)), true)));
        advance();
        return next();
      }
      case Rule::AggFinal: {
        std::string_view f = VORN_TRY(p4_text(row));
        if (auto known = aggregate_function(parse_function_name(f).name))
          VORN_TRY(put(m, p1, final_value(*known, VORN_TRY(m.r.find(p1)), false)));
        advance();
        return next();
      }
      case Rule::Cast:
        if (const RegDataType* reg = VORN_TRY(m.r.find(p1))) {
          RegDataType v = single(affinity_to_type(static_cast<std::uint8_t>(p2 & 0xff)), reg->map_to_nullable());
          VORN_TRY(put(m, p1, std::move(v)));
        }
        advance();
        return next();
      // One affinity letter of P4 per register from P1 (SQLite goes by the string, not by P2).
      case Rule::Affinity:
        if (!VORN_TRY(apply_affinities(m, p1, row.p4))) return end(BranchResult::Kind::Error);
        advance();
        return next();
      // An integer in r[P1] becomes REAL; whether it is NULL does not change.
      case Rule::RealAffinity:
        if (const RegDataType* reg = VORN_TRY(m.r.find(p1))) {
          DataType t = reg->map_to_datatype();
          RegDataType v = t == DataType::Integer || t == DataType::Int4 ? single(DataType::Float, reg->map_to_nullable())
                                                                      : *reg;
          VORN_TRY(put(m, p1, std::move(v)));
        }
        advance();
        return next();
      case Rule::SCopy:
        VORN_TRY(copy(m, p1, p2));
        advance();
        return next();
      case Rule::Copy:
        if (p3 > kMaxKey || p1 > kMaxKey || p2 > kMaxKey) return end(BranchResult::Kind::Error);
        if (p3 >= 0) {
          for (std::int64_t k = 0; k <= p3; ++k) VORN_TRY(copy(m, p1 + k, p2 + k));
        }
        advance();
        return next();
      case Rule::Move:
        if (p3 > kMaxKey || p1 > kMaxKey || p2 > kMaxKey) return end(BranchResult::Kind::Error);
        for (std::int64_t k = 0; k < p3; ++k) {
          VORN_TRY(copy(m, p1 + k, p2 + k));
          VORN_TRY(m.r.set(p1 + k, null_reg()));
        }
        advance();
        return next();
      case Rule::Integer:
        VORN_TRY(put(m, p2, RegDataType::integer(p1)));
        advance();
        return next();
      case Rule::Literal:
        VORN_TRY(put(m, p2, single(opcode_to_type(row.opcode), false)));
        advance();
        return next();
      case Rule::Rowid: {
        // The row id of a cursor moved to a null row is NULL.
        const CursorDataType* cur = VORN_TRY(m.p.find(p1));
        const TableDataType* table = cur && cur->as_normal() ? VORN_TRY(m.t.find(cur->as_normal()->table)) : nullptr;
        VORN_TRY(put(m, p2, single(DataType::Integer, table && table->null_row)));
        advance();
        return next();
      }
      // r[P2] = 1 or 0, or NULL when r[P1] is NULL.
      case Rule::Not:
        if (const RegDataType* reg = VORN_TRY(m.r.find(p1))) {
          RegDataType v = reg->as_int() ? RegDataType::integer(*reg->as_int() == 0 ? 1 : 0)
                                        : single(DataType::Integer, reg->map_to_nullable());
          VORN_TRY(put(m, p2, std::move(v)));
        }
        advance();
        return next();
      case Rule::Null:
        if (p3 > kMaxKey) return end(BranchResult::Kind::Error);
        for (std::int64_t k = p2; k <= std::max(p2, p3); ++k) VORN_TRY(put(m, k, null_reg()));
        advance();
        return next();
      case Rule::Arith:
      case Rule::Divide: {
        const RegDataType* a = VORN_TRY(m.r.find(p1));
        const RegDataType* b = VORN_TRY(m.r.find(p2));
        RegDataType v;
        if (a && b) {
          DataType t = a->map_to_datatype() != DataType::Null ? a->map_to_datatype() : b->map_to_datatype();
          // Arithmetic with a REAL operand gives a REAL.
          if (is_arithmetic(row.opcode) && (a->map_to_datatype() == DataType::Float || b->map_to_datatype() == DataType::Float))
            t = DataType::Float;
          std::optional<bool> na = a->map_to_nullable(), nb = b->map_to_nullable();
          // NULL in either operand gives NULL.
          std::optional<bool> n = either_nullable(na, nb);
          v = single(t, n);
        } else if (a || b) {
          v = single((a ? a : b)->map_to_datatype(), std::nullopt);
        }
        // Concatenation gives TEXT, logic and bit operations an INTEGER, whatever the operands.
        if (DataType fixed = operator_type(row.opcode); fixed != DataType::Null && (a || b))
          v = single(fixed, v.map_to_nullable());
        // A division or remainder by zero is NULL.
        if (ops_[pos]->rule == Rule::Divide) set_nullable(&v, true);
        VORN_TRY(put(m, p3, std::move(v)));
        advance();
        return next();
      }
      // A comparison as a value: r[P2] = 0, or NULL when r[P1] or r[P3] is NULL.
      case Rule::ZeroOrNull: {
        const RegDataType* a = VORN_TRY(m.r.find(p1));
        const RegDataType* b = VORN_TRY(m.r.find(p3));
        std::optional<bool> n = a && b ? either_nullable(a->map_to_nullable(), b->map_to_nullable()) : std::nullopt;
        VORN_TRY(put(m, p2, single(DataType::Integer, n)));
        advance();
        return next();
      }
      // r[P1] = its integer value (NULL counts as 0) plus P2.
      case Rule::AddImm: {
        const RegDataType* reg = VORN_TRY(m.r.find(p1));
        RegDataType v = reg && reg->as_int()
                            ? RegDataType::integer(static_cast<std::int64_t>(static_cast<std::uint64_t>(*reg->as_int()) +
                                                                             static_cast<std::uint64_t>(p2)))
                            : single(DataType::Integer, false);
        VORN_TRY(put(m, p1, std::move(v)));
        advance();
        return next();
      }
      case Rule::Checkpoint:
        if (p3 < 0 || p3 > kMaxKey) return end(BranchResult::Kind::Error);
        for (std::int64_t k = 0; k < 3; ++k) VORN_TRY(put(m, p3 + k, single(DataType::Integer, false)));
        advance();
        return next();
      case Rule::OffsetLimit:
        VORN_TRY(put(m, p2, single(DataType::Integer, false)));
        advance();
        return next();
      case Rule::ResultRow: {
        if (p2 < 0 || p2 > kMaxKey || p1 > kMaxKey) return end(BranchResult::Kind::Error);
        std::vector<ColumnType> cols;
        cols.reserve(static_cast<std::size_t>(p2));
        for (std::int64_t k = 0; k < p2; ++k) {
          const RegDataType* reg = VORN_TRY(m.r.find(p1 + k));
          cols.push_back(reg ? reg->map_to_columntype() : ColumnType());
        }
        fork_to(s, here + 1);
        auto map = IntMap<ColumnType>::from_dense_record(cols);
        results_.push_back(map);
        return Ending{true, BranchResult::result(std::move(map))};
      }
      case Rule::Halt:
        return end(BranchResult::Kind::Halt);
      // What an opcode no rule models writes is unknown, and where it may jump, both paths go on.
      case Rule::Unknown: {
        logger_.add_unknown_operation(pos);
        const OpcodeInfo* op = ops_[pos];
        VORN_TRY(forget_writes(m, pos));
        if (op && op->may_jump() && !((op->properties & kOpJump0) && p2 == 0)) fork_to(s, p2);
        advance();
        return next();
      }
    }
    advance();
    return next();
  }

  const std::vector<ProgramRow>& program_;
  std::vector<const OpcodeInfo*> ops_;  // null for a name SQLite 3.46.0 does not have
  const ProgramRow* row_ = nullptr;     // the row being applied
  unsigned written_ = 0;                // of its P1, P2, P3: the registers the rule set (bits 1, 2, 4)
  std::vector<std::uint8_t> control_;   // by register: whether it holds return addresses (1)
  const SchemaMap& schema_;
  QueryPlanLogger logger_;
  AnalysisTrace* trace_;
  std::uint32_t budget_;
  std::uint32_t gas_;
  bool budget_spent_ = false;
  std::size_t copied_runs_ = 0;
  std::int64_t next_id_ = 0;
  std::vector<Queued> states_;
  std::size_t forks_from_ = 0;    // states_ below this were queued before the running branch started
  std::vector<std::int64_t> table_of_;  // by position of an opening row: the table it opens
  std::vector<bool> join_point_;  // positions where branches are merged
  std::vector<std::size_t> loop_end_;  // by position: the last row that jumps back to it (0: none)
  std::vector<std::vector<std::unique_ptr<Merged>>> merged_;  // by position
  std::vector<IntMap<ColumnType>> results_;
};

}  // namespace

Result<ExplainResult> analyse(std::string_view sql, const std::vector<ProgramRow>& program, const SchemaMap& schema,
                              AnalysisTrace* trace, std::uint32_t budget) {
  Analysis a(sql, program, schema, trace, budget);
  return a.run();
}

}  // namespace vorn::sqlite::explain
