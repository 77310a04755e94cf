// The abstract interpreter: the branch work list, the step budget and visit limit, and the
// transition rule of every modelled opcode of SQLite 3.46.0.

#include <algorithm>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_map>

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
RegDataType scalar_value(const FunctionResult& known, const IntMap<RegDataType>& r, std::int64_t first,
                         std::optional<int> arguments) {
  using N = FunctionResult::Nulls;
  const RegDataType* arg = arguments != 0 ? r.get(first) : nullptr;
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

// Both values of one column a table may hold: the type found first, nullable when either may be.
ColumnType join_column(const ColumnType& a, const ColumnType& b) {
  if (a == b) return a;
  const ColumnType::Single* sa = a.as_single();
  const ColumnType::Single* sb = b.as_single();
  if (!sa || !sb) return ColumnType::single(a.map_to_datatype() != DataType::Null ? a.map_to_datatype() : b.map_to_datatype(), true);
  DataType t = sa->datatype != DataType::Null ? sa->datatype : sb->datatype;
  return ColumnType::single(t, either_nullable(sa->nullable, sb->nullable));
}

// The columns of a table that already holds rows of `old` and gets a row of `added`. A column one
// of the two rows lacks reads as NULL from that row.
IntMap<ColumnType> join_rows(const IntMap<ColumnType>& old, const IntMap<ColumnType>& added) {
  IntMap<ColumnType> out;
  std::size_t n = std::max(old.len(), added.len());
  for (std::size_t i = 0; i < n; ++i) {
    auto key = static_cast<std::int64_t>(i);
    const ColumnType* a = old.get(key);
    const ColumnType* b = added.get(key);
    if (a && b) out.insert(key, join_column(*a, *b));
    else if (a || b) out.insert(key, join_column(a ? *a : *b, ColumnType::null()));
  }
  return out;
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
      : program_(program), schema_(schema), logger_(sql, program), trace_(trace), gas_(budget) {
    ops_.reserve(program.size());
    for (const ProgramRow& row : program) ops_.push_back(find_opcode(row.opcode));
  }

  Result<ExplainResult> run() {
    QueryState first;
    first.branch_id = next_id_++;
    first.visited.assign(program_.size(), 0);
    states_.push_back(std::move(first));
    while (!states_.empty()) {
      QueryState s = std::move(states_.back());
      states_.pop_back();
      VORN_TRY(run_branch(s));
    }
    if (trace_) trace_->gas_left = gas_;
    ExplainResult merged = merge_result_rows(results_);
    // Branches the budget cut short may have emitted NULL anywhere: no column is known NOT NULL.
    if (budget_spent_)
      for (auto& n : merged.nullable) n = either_nullable(n, std::nullopt);
    return merged;
  }

 private:
  struct Ending {
    bool ends = false;
    BranchResult result = BranchResult::of(BranchResult::Kind::Halt);
  };
  static Ending next() { return {}; }
  static Ending end(BranchResult::Kind k) { return {true, BranchResult::of(k)}; }

  Result<void> run_branch(QueryState& s) {
    while (s.mem.program_i < program_.size()) {
      std::size_t pos = s.mem.program_i;
      logger_.add_operation(pos, s);
      ++s.instruction_counter;
      if (gas_ == 0) {
        budget_spent_ = true;
        return finish(s, end(BranchResult::Kind::GasLimit));
      }
      --gas_;
      if (s.visited[pos] > 2) return finish(s, end(BranchResult::Kind::LoopLimit));
      ++s.visited[pos];
      Ending e;
      try {
        e = VORN_TRY(step(s, pos));
      } catch (const NegativeKeyError&) {
        e = end(BranchResult::Kind::Error);
      } catch (const KeyTooLargeError&) {
        e = end(BranchResult::Kind::Error);
      }
      if (e.ends) return finish(s, std::move(e));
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

  void push(QueryState f) {
    logger_.add_branch(f, *f.branch_parent);
    auto found = visited_branch_state_.find(f.mem);
    if (found != visited_branch_state_.end()) {
      BranchResult r = BranchResult::duplicate(found->second);
      if (trace_) trace_->outcomes.emplace_back(f.branch_id, r);
      logger_.add_result(f, std::move(r));
      return;
    }
    // The queued state and its copy in the map: once the copies outgrow their budget, the step
    // budget counts as spent.
    copied_slots_ += 2 * slots_of(f.mem);
    if (copied_slots_ > kCopyBudget) gas_ = 0;
    visited_branch_state_.emplace(f.mem, f.get_reference());
    states_.push_back(std::move(f));
  }

  static std::size_t slots_of(const MemoryState& m) {
    std::size_t n = m.r.len() + m.p.len() + m.t.len();
    m.t.for_each_value([&](const TableDataType& t) { n += t.cols.len(); });
    return n;
  }

  // A fork to `target` with no other change.
  void fork_to(const QueryState& s, std::int64_t target) {
    QueryState f = new_branch(s);
    f.mem.program_i = static_cast<std::size_t>(target);
    push(std::move(f));
  }
  template <class Change>
  void fork_to(const QueryState& s, std::int64_t target, Change&& change) {
    QueryState f = new_branch(s);
    change(f.mem);
    f.mem.program_i = static_cast<std::size_t>(target);
    push(std::move(f));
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
           program_[static_cast<std::size_t>(pos)].opcode == "Yield";
  }

  // Applies the row's rule. Every register the opcode writes and the rule did not set on the
  // branch that goes on is left unknown: an opcode modelled only in part never keeps a stale value.
  Result<Ending> step(QueryState& s, std::size_t pos) {
    const ProgramRow& row = program_[pos];
    row_ = &row;
    written_ = 0;
    Ending e = VORN_TRY(apply_rule(s, pos));
    if (!e.ends) forget_writes(s.mem, pos);
    return e;
  }

  // Writes `v` to register `k` of the branch that goes on.
  void put(MemoryState& m, std::int64_t k, RegDataType v) {
    m.r.insert(k, std::move(v));
    kept(k);
  }
  // Counts register `k` as set by the rule (a rule that leaves it as it is on purpose).
  void kept(std::int64_t k) {
    if (k == row_->p1) written_ |= 1;
    if (k == row_->p2) written_ |= 2;
    if (k == row_->p3) written_ |= 4;
  }
  // r[to] = a copy of r[from], unknown when r[from] was never written.
  void copy(MemoryState& m, std::int64_t from, std::int64_t to) {
    const RegDataType* reg = m.r.get(from);
    RegDataType v = reg ? *reg : RegDataType();
    put(m, to, std::move(v));
  }
  // Applies the affinity letters `affinities` in place to the registers from `first`; an absent
  // register stays unknown. False when the run starts below 0 or reaches past every register number.
  bool apply_affinities(MemoryState& m, std::int64_t first, std::span<const std::uint8_t> affinities) {
    if (affinities.empty()) return true;
    if (first < 0 || first > kMaxKey || affinities.size() > static_cast<std::size_t>(kMaxKey - first)) return false;
    for (std::size_t k = 0; k < affinities.size(); ++k) {
      std::int64_t key = first + static_cast<std::int64_t>(k);
      if (const RegDataType* reg = m.r.get(key)) {
        RegDataType v = with_affinity(*reg, affinities[k]);
        put(m, key, std::move(v));
      }
    }
    return true;
  }
  // Leaves unknown every register the opcode at `pos` writes that the rule did not set.
  void forget_writes(MemoryState& m, std::size_t pos) {
    const OpcodeInfo* op = ops_[pos];
    if (!op) return;
    if (op->writes_p1() && !(written_ & 1)) put(m, row_->p1, RegDataType());
    if (op->writes_p2() && !(written_ & 2)) put(m, row_->p2, RegDataType());
    if (op->writes_p3() && !(written_ & 4)) put(m, row_->p3, RegDataType());
  }

  Result<Ending> apply_rule(QueryState& s, std::size_t pos) {
    const ProgramRow& row = program_[pos];
    const std::int64_t p1 = row.p1, p2 = row.p2, p3 = row.p3;
    MemoryState& m = s.mem;
    auto advance = [&] { m.program_i = pos + 1; };
    auto here = static_cast<std::int64_t>(pos);

    switch (ops_[pos] ? ops_[pos]->rule : Rule::Unknown) {
      case Rule::Goto:
        m.program_i = target_of(p2);
        return next();
      case Rule::Gosub:
        put(m, p1, RegDataType::integer(here));
        m.program_i = target_of(p2);
        return next();
      // Foreign-key counters are not followed: the jump is always taken.
      case Rule::FkIfZero:
        m.program_i = target_of(p2);
        return next();
      case Rule::Fork:
        // A counter the opcode steps (DecrJumpZero, IfNotZero) is unknown on both paths.
        forget_writes(m, pos);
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
        put(m, p3, single(DataType::Integer, false));
        advance();
        return next();
      case Rule::IfNullRow:
        // On a null row SQLite sets r[P3] to NULL before it jumps.
        fork_to(s, p2, [&](MemoryState& f) { f.r.insert(p3, null_reg()); });
        kept(p3);
        advance();
        return next();
      // A register of type Null may hold any value (a bound parameter reads as Null) and an
      // absent one is unknown: only a known NOT NULL register decides the test.
      case Rule::IsNull: {
        const RegDataType* reg = m.r.get(p1);
        bool may_jump = !reg || reg->map_to_nullable().value_or(true);
        if (may_jump) fork_to(s, p2, [&](MemoryState& f) { f.r.insert(p1, RegDataType()); });
        set_nullable(m.r.get_mut(p1), false);
        advance();
        return next();
      }
      case Rule::NotNull: {
        const RegDataType* reg = m.r.get(p1);
        bool may_fall = !reg || reg->map_to_nullable().value_or(true);
        fork_to(s, p2, [&](MemoryState& f) { set_nullable(f.r.get_mut(p1), false); });
        if (may_fall) {
          m.r.insert(p1, RegDataType());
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
        const RegDataType* reg = m.r.get(p1);
        const std::int64_t* v = reg ? reg->as_int() : nullptr;
        bool may_jump = !v || *v != 0;
        bool may_fall = !v || *v == 0;
        if (may_jump)
          fork_to(s, p2, [&](MemoryState& f) {
            if (p3 == 0) f.r.insert(p1, RegDataType::integer(1));
          });
        if (may_fall) {
          if (p3 == 0) m.r.insert(p1, RegDataType::integer(0));
          advance();
          return next();
        }
        return end(BranchResult::Kind::Branched);
      }
      case Rule::IfPos: {
        const RegDataType* reg = m.r.get(p1);
        const std::int64_t* v = reg ? reg->as_int() : nullptr;
        bool may_jump = !v || *v >= 1;
        bool may_fall = !v || *v < 1;
        bool looping = s.visited[pos] > 1;
        if (may_jump || looping)
          fork_to(s, p2, [&](MemoryState& f) {
            RegDataType* fr = f.r.get_mut(p1);
            if (fr && fr->as_int()) *fr = RegDataType::integer(*fr->as_int() - 1);
          });
        // SQLite counts r[P1] down only when it jumps.
        kept(p1);
        if (may_fall) {
          advance();
          return next();
        }
        if (looping) {
          if (v) put(m, p1, single(DataType::Integer, false));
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
        const CursorDataType* cur = m.p.get(p1);
        if (!cur) return end(BranchResult::Kind::Branched);
        const CursorDataType c = *cur;
        std::optional<bool> e = c.is_empty(m.t);
        if (e.value_or(true))
          fork_to(s, p2, [&](MemoryState& f) {
            if (TableDataType* table = c.table_mut(f.t)) table->is_empty = true;
          });
        if (e == true) return end(BranchResult::Kind::Branched);
        advance();
        return next();
      }
      case Rule::InitCoroutine:
        put(m, p1, RegDataType::integer(p3));
        if (p2 != 0) m.program_i = target_of(p2);
        else advance();
        return next();
      case Rule::EndCoroutine: {
        const RegDataType* reg = m.r.get(p1);
        if (reg && reg->as_int() && is_yield(*reg->as_int())) {
          std::int64_t target = program_[static_cast<std::size_t>(*reg->as_int())].p2;
          m.r.remove(p1);
          m.program_i = target_of(target);
          return next();
        }
        return end(BranchResult::Kind::Error);
      }
      // The return address is dropped once used (SQLite keeps it until BeginSubrtn clears it).
      case Rule::Return: {
        const RegDataType* reg = m.r.get(p1);
        if (reg && reg->as_int()) {
          std::int64_t v = *reg->as_int();
          m.r.remove(p1);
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
        const RegDataType* reg = m.r.get(p1);
        if (reg && reg->as_int()) {
          std::int64_t v = *reg->as_int();
          std::int64_t target = is_yield(v) ? v + 1 : v;
          put(m, p1, RegDataType::integer(here));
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
        if (const CursorDataType* cur = m.p.get(p1))
          if (const IntMap<ColumnType>* cols = cur->columns_ref(m.t, m.r))
            if (const ColumnType* col = cols->get(p2)) value = RegDataType(*col);
        put(m, p3, std::move(value));
        advance();
        return next();
      }
      case Rule::Sequence:
        put(m, p2, single(DataType::Integer, false));
        advance();
        return next();
      case Rule::RowData: {
        IntMap<ColumnType> cols;
        if (const CursorDataType* cur = m.p.get(p1)) cols = cur->columns(m.t, m.r);
        put(m, p2, record_of(std::move(cols)));
        advance();
        return next();
      }
      // P4, when present, holds the affinities SQLite applies to the inputs in place first.
      case Rule::MakeRecord: {
        if (p2 < 0 || p2 > kMaxKey || p1 > kMaxKey) return end(BranchResult::Kind::Error);
        if (!apply_affinities(m, p1, row.p4)) return end(BranchResult::Kind::Error);
        std::vector<ColumnType> cols;
        for (std::int64_t k = 0; k < p2; ++k) {
          const RegDataType* reg = m.r.get(p1 + k);
          cols.push_back(reg ? reg->map_to_columntype() : ColumnType());
        }
        put(m, p3, record_of(IntMap<ColumnType>::from_dense_record(cols)));
        advance();
        return next();
      }
      case Rule::Insert: {
        const RegDataType* reg = m.r.get(p2);
        const CursorDataType* cur = m.p.get(p1);
        TableDataType* table = cur ? cur->table_mut(m.t) : nullptr;
        if (reg && table && reg->as_single()) {
          if (const ColumnType::Record* rec = reg->as_single()->as_record()) {
            // A table that may already hold rows keeps what those rows may hold.
            table->cols = table->is_empty == true ? rec->columns : join_rows(table->cols, rec->columns);
            table->is_empty = false;
          } else if (reg->as_single()->map_to_datatype() == DataType::Null) {
            table->is_empty = false;
          }
        }
        advance();
        return next();
      }
      case Rule::Delete: {
        const CursorDataType* cur = m.p.get(p1);
        if (TableDataType* table = cur ? cur->table_mut(m.t) : nullptr)
          if (table->is_empty == false) table->is_empty.reset();
        advance();
        return next();
      }
      case Rule::OpenPseudo:
        m.p.insert(p1, CursorDataType(CursorDataType::Pseudo{p2}));
        advance();
        return next();
      case Rule::OpenDup:
        if (const CursorDataType* cur = m.p.get(p2)) {
          CursorDataType copy = *cur;
          m.p.insert(p1, copy);
        }
        advance();
        return next();
      case Rule::OpenRead: {
        IntMap<ColumnType> cols;
        if (p3 == 0 || p3 == 1) {
          auto it = schema_.find({p3, p2});
          if (it != schema_.end()) cols = it->second;
        }
        m.p.expand(p1);
        m.t.insert(here, TableDataType{std::move(cols), std::nullopt, false});
        m.p.insert(p1, CursorDataType(CursorDataType::Normal{here}));
        advance();
        return next();
      }
      case Rule::OpenEphemeral: {
        if (p2 < 0 || p2 > kMaxKey) return end(BranchResult::Kind::Error);
        m.p.expand(p1);
        m.t.insert(here, TableDataType{IntMap<ColumnType>::from_elem(ColumnType::null(), static_cast<std::size_t>(p2)), true, false});
        m.p.insert(p1, CursorDataType(CursorDataType::Normal{here}));
        advance();
        return next();
      }
      case Rule::Variable:
        put(m, p2, null_reg());
        advance();
        return next();
      case Rule::HaltIfNull:
        set_nullable(m.r.get_mut(p3), false);
        advance();
        return next();
      case Rule::Function: {
        std::string_view f = VORN_TRY(p4_text(row));
        if (f == "last_insert_rowid(0)") {
          put(m, p3, single(DataType::Integer, false));
        } else if (f == "date(-1)" || f == "time(-1)" || f == "datetime(-1)" || f == "strftime(-1)") {
          put(m, p3, single(DataType::Text, p2 != 0));
        } else if (f == "julianday(-1)") {
          put(m, p3, single(DataType::Float, p2 != 0));
        } else if (f == "unixepoch(-1)") {
          put(m, p3, single(DataType::Integer, p2 != 0));
        } else if (FunctionName fn = parse_function_name(f); auto known = scalar_function(fn.name)) {
          put(m, p3, scalar_value(*known, m.r, p2, fn.arguments));
        } else {
          logger_.add_unknown_operation(pos);
        }
        advance();
        return next();
      }
      case Rule::NullRow: {
        if (const CursorDataType* cur = m.p.get(p1)) {
          CursorDataType c = *cur;
          if (TableDataType* table = c.table_mut(m.t)) table->null_row = true;
          if (IntMap<ColumnType>* cols = c.columns_mut(m.t, m.r))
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
        if (auto known = aggregate_function(parse_function_name(f).name)) put(m, p3, step_value(*known, m.r.get(p2)));
        advance();
        return next();
      }
      // r[P3] = the value of the accumulator r[P1]; a window's frame may hold no row.
      case Rule::AggValue: {
        std::string_view f = VORN_TRY(p4_text(row));
        if (auto known = aggregate_function(parse_function_name(f).name))
          put(m, p3, final_value(*known, m.r.get(p1), true));
        advance();
        return next();
      }
      case Rule::AggFinal: {
        std::string_view f = VORN_TRY(p4_text(row));
        if (auto known = aggregate_function(parse_function_name(f).name))
          put(m, p1, final_value(*known, m.r.get(p1), false));
        advance();
        return next();
      }
      case Rule::Cast:
        if (const RegDataType* reg = m.r.get(p1)) {
          RegDataType v = single(affinity_to_type(static_cast<std::uint8_t>(p2 & 0xff)), reg->map_to_nullable());
          put(m, p1, std::move(v));
        }
        advance();
        return next();
      // One affinity letter of P4 per register from P1 (SQLite goes by the string, not by P2).
      case Rule::Affinity:
        if (!apply_affinities(m, p1, row.p4)) return end(BranchResult::Kind::Error);
        advance();
        return next();
      // An integer in r[P1] becomes REAL; whether it is NULL does not change.
      case Rule::RealAffinity:
        if (const RegDataType* reg = m.r.get(p1)) {
          DataType t = reg->map_to_datatype();
          RegDataType v = t == DataType::Integer || t == DataType::Int4 ? single(DataType::Float, reg->map_to_nullable())
                                                                      : *reg;
          put(m, p1, std::move(v));
        }
        advance();
        return next();
      case Rule::SCopy:
        copy(m, p1, p2);
        advance();
        return next();
      case Rule::Copy:
        if (p3 > kMaxKey || p1 > kMaxKey || p2 > kMaxKey) return end(BranchResult::Kind::Error);
        if (p3 >= 0) {
          for (std::int64_t k = 0; k <= p3; ++k) copy(m, p1 + k, p2 + k);
        }
        advance();
        return next();
      case Rule::Move:
        if (p3 > kMaxKey || p1 > kMaxKey || p2 > kMaxKey) return end(BranchResult::Kind::Error);
        for (std::int64_t k = 0; k < p3; ++k) {
          copy(m, p1 + k, p2 + k);
          m.r.insert(p1 + k, null_reg());
        }
        advance();
        return next();
      case Rule::Integer:
        put(m, p2, RegDataType::integer(p1));
        advance();
        return next();
      case Rule::Literal:
        put(m, p2, single(opcode_to_type(row.opcode), false));
        advance();
        return next();
      case Rule::Rowid: {
        // The row id of a cursor moved to a null row is NULL.
        const CursorDataType* cur = m.p.get(p1);
        const TableDataType* table = cur && cur->as_normal() ? m.t.get(cur->as_normal()->table) : nullptr;
        put(m, p2, single(DataType::Integer, table && table->null_row));
        advance();
        return next();
      }
      // r[P2] = 1 or 0, or NULL when r[P1] is NULL.
      case Rule::Not:
        if (const RegDataType* reg = m.r.get(p1)) {
          RegDataType v = reg->as_int() ? RegDataType::integer(*reg->as_int() == 0 ? 1 : 0)
                                        : single(DataType::Integer, reg->map_to_nullable());
          put(m, p2, std::move(v));
        }
        advance();
        return next();
      case Rule::Null:
        if (p3 > kMaxKey) return end(BranchResult::Kind::Error);
        for (std::int64_t k = p2; k <= std::max(p2, p3); ++k) put(m, k, null_reg());
        advance();
        return next();
      case Rule::Arith:
      case Rule::Divide: {
        const RegDataType* a = m.r.get(p1);
        const RegDataType* b = m.r.get(p2);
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
        put(m, p3, std::move(v));
        advance();
        return next();
      }
      // A comparison as a value: r[P2] = 0, or NULL when r[P1] or r[P3] is NULL.
      case Rule::ZeroOrNull: {
        const RegDataType* a = m.r.get(p1);
        const RegDataType* b = m.r.get(p3);
        std::optional<bool> n = a && b ? either_nullable(a->map_to_nullable(), b->map_to_nullable()) : std::nullopt;
        put(m, p2, single(DataType::Integer, n));
        advance();
        return next();
      }
      // r[P1] = its integer value (NULL counts as 0) plus P2.
      case Rule::AddImm: {
        const RegDataType* reg = m.r.get(p1);
        RegDataType v = reg && reg->as_int()
                            ? RegDataType::integer(static_cast<std::int64_t>(static_cast<std::uint64_t>(*reg->as_int()) +
                                                                             static_cast<std::uint64_t>(p2)))
                            : single(DataType::Integer, false);
        put(m, p1, std::move(v));
        advance();
        return next();
      }
      case Rule::Checkpoint:
        for (std::int64_t k = 0; k < 3; ++k) put(m, p3 + k, single(DataType::Integer, false));
        advance();
        return next();
      case Rule::OffsetLimit:
        put(m, p2, single(DataType::Integer, false));
        advance();
        return next();
      case Rule::ResultRow: {
        if (p2 < 0 || p2 > kMaxKey || p1 > kMaxKey) return end(BranchResult::Kind::Error);
        std::vector<ColumnType> cols;
        cols.reserve(static_cast<std::size_t>(p2));
        for (std::int64_t k = 0; k < p2; ++k) {
          const RegDataType* reg = m.r.get(p1 + k);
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
        forget_writes(m, pos);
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
  const SchemaMap& schema_;
  QueryPlanLogger logger_;
  AnalysisTrace* trace_;
  std::uint32_t gas_;
  bool budget_spent_ = false;
  std::size_t copied_slots_ = 0;
  std::int64_t next_id_ = 0;
  std::vector<QueryState> states_;
  std::unordered_map<MemoryState, BranchParent, MemoryStateHash> visited_branch_state_;
  std::vector<IntMap<ColumnType>> results_;
};

}  // namespace

Result<ExplainResult> analyse(std::string_view sql, const std::vector<ProgramRow>& program, const SchemaMap& schema,
                              AnalysisTrace* trace, std::uint32_t budget) {
  Analysis a(sql, program, schema, trace, budget);
  return a.run();
}

}  // namespace vorn::sqlite::explain
