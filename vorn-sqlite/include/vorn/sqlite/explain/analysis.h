#pragma once
// The bytecode analysis of one SQLite statement: an abstract interpreter over the statement's
// EXPLAIN program whose registers, cursors and tables hold abstract types. Conditional jumps fork
// the analysis into branches (an explicit work list); branches that meet at a jump target are
// merged into one state that covers them all (a branch whose state is covered there ends), so the
// work follows the program rather than the number of ways through it. Every ResultRow reached
// records the emitted registers' types, and the rows are merged into one type and one
// nullability per result column. Bounded by a shared step budget and a per-row visit limit; a
// program it cannot follow ends branches, never the process.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/core/error.h"
#include "vorn/sqlite/explain/int_map.h"
#include "vorn/sqlite/explain.h"
#include "vorn/sqlite/type_info.h"

namespace vorn::sqlite::explain {

using sqlite::ExplainResult;

// The abstract type of one value.
class ColumnType {
 public:
  struct Single {
    DataType datatype = DataType::Null;
    std::optional<bool> nullable;  // true: may be NULL; false: never NULL
    friend bool operator==(const Single&, const Single&) = default;
  };
  struct Record {
    IntMap<ColumnType> columns;
    friend bool operator==(const Record&, const Record&) = default;
  };

  ColumnType() : v_(Single{}) {}
  ColumnType(Single s) : v_(std::move(s)) {}
  ColumnType(Record r) : v_(std::move(r)) {}
  static ColumnType single(DataType t, std::optional<bool> nullable) { return Single{t, nullable}; }
  static ColumnType null() { return Single{DataType::Null, true}; }

  const Single* as_single() const { return std::get_if<Single>(&v_); }
  Single* as_single() { return std::get_if<Single>(&v_); }
  const Record* as_record() const { return std::get_if<Record>(&v_); }
  Record* as_record() { return std::get_if<Record>(&v_); }

  DataType map_to_datatype() const { return as_single() ? as_single()->datatype : DataType::Null; }
  std::optional<bool> map_to_nullable() const { return as_single() ? as_single()->nullable : std::nullopt; }

  friend bool operator==(const ColumnType&, const ColumnType&) = default;
  std::size_t hash() const;
  // "Integer NOT NULL", "Text NULL", "Null NULL?", "Record(Some(..), None)"
  std::string debug() const;

 private:
  std::variant<Single, Record> v_;
};

// The abstract content of one register: a column type or a known integer.
class RegDataType {
 public:
  RegDataType() : v_(ColumnType()) {}
  RegDataType(ColumnType c) : v_(std::move(c)) {}
  static RegDataType integer(std::int64_t v) { return RegDataType(v); }

  const ColumnType* as_single() const { return std::get_if<ColumnType>(&v_); }
  ColumnType* as_single() { return std::get_if<ColumnType>(&v_); }
  const std::int64_t* as_int() const { return std::get_if<std::int64_t>(&v_); }

  DataType map_to_datatype() const { return as_int() ? DataType::Integer : as_single()->map_to_datatype(); }
  std::optional<bool> map_to_nullable() const { return as_int() ? std::optional(false) : as_single()->map_to_nullable(); }
  ColumnType map_to_columntype() const {
    return as_int() ? ColumnType::single(DataType::Integer, false) : *as_single();
  }

  friend bool operator==(const RegDataType&, const RegDataType&) = default;
  std::size_t hash() const;
  // "Single(Integer NOT NULL)", "Int(5)"
  std::string debug() const;

 private:
  explicit RegDataType(std::int64_t v) : v_(v) {}
  std::variant<ColumnType, std::int64_t> v_;
};

// An abstract table or index opened by a cursor.
struct TableDataType {
  IntMap<ColumnType> cols;
  std::optional<bool> is_empty;  // true: known empty; false: known to have rows
  bool null_row = false;         // a cursor on it was moved to a null row (its row id may be NULL)
  friend bool operator==(const TableDataType&, const TableDataType&) = default;
  std::size_t hash() const;
  std::string debug() const;
};

// The abstract content of one cursor: a table (by id) or a pseudo cursor over a register's record.
class CursorDataType {
 public:
  struct Normal {
    std::int64_t table;
    friend bool operator==(const Normal&, const Normal&) = default;
  };
  struct Pseudo {
    std::int64_t reg;
    friend bool operator==(const Pseudo&, const Pseudo&) = default;
  };
  CursorDataType(Normal n) : v_(n) {}
  CursorDataType(Pseudo p) : v_(p) {}

  const Normal* as_normal() const { return std::get_if<Normal>(&v_); }
  const Pseudo* as_pseudo() const { return std::get_if<Pseudo>(&v_); }

  const IntMap<ColumnType>* columns_ref(const IntMap<TableDataType>& t, const IntMap<RegDataType>& r) const;
  IntMap<ColumnType>* columns_mut(IntMap<TableDataType>& t, IntMap<RegDataType>& r) const;
  IntMap<ColumnType> columns(const IntMap<TableDataType>& t, const IntMap<RegDataType>& r) const;
  std::optional<bool> is_empty(const IntMap<TableDataType>& t) const;
  TableDataType* table_mut(IntMap<TableDataType>& t) const;

  friend bool operator==(const CursorDataType&, const CursorDataType&) = default;
  std::size_t hash() const;
  // "Normal(3)", "Pseudo(7)"
  std::string debug() const;

 private:
  std::variant<Normal, Pseudo> v_;
};

// Everything the rules read and write. States that meet at one position are merged: the merged
// state holds, for every register and table, a value that covers what each of them held there.
struct MemoryState {
  std::size_t program_i = 0;
  IntMap<RegDataType> r;
  IntMap<CursorDataType> p;
  IntMap<TableDataType> t;
  friend bool operator==(const MemoryState&, const MemoryState&) = default;
  std::size_t hash() const;
  // One line per changed register, cursor and table against `prev` ("r[3]=Some(Int(1))").
  std::string diff(const MemoryState& prev) const;

  // Widens this state to cover `other` as well: a value NULL in either may be NULL, a type
  // unknown in one takes the other's, two known integers that differ are an integer, an
  // emptiness they disagree on is unknown.
  // REQUIRES: both hold the same cursors and tables. Returns whether anything changed (false:
  // this state covers `other`).
  bool join(const MemoryState& other);
};

// The value of one column that holds either of two values: the type found first (`a`'s unless it
// is Null), NULL when either may be NULL.
ColumnType join_column(const ColumnType& a, const ColumnType& b);
// The columns of a table that already holds rows of `old` and gets a row of `added`. A column one
// of the two rows lacks reads as NULL from that row.
IntMap<ColumnType> join_rows(const IntMap<ColumnType>& old, const IntMap<ColumnType>& added);

// One step of one branch.
struct BranchParent {
  std::int64_t id = 0;
  std::int64_t idx = 0;
  friend bool operator==(const BranchParent&, const BranchParent&) = default;
  std::size_t hash() const {
    std::size_t seed = 0;
    hash_mix(seed, std::hash<std::int64_t>{}(id));
    hash_mix(seed, std::hash<std::int64_t>{}(idx));
    return seed;
  }
  // "BranchParent { id: 2, idx: 5 }"
  std::string debug() const;
};

struct BranchParentHash {
  std::size_t operator()(const BranchParent& b) const { return b.hash(); }
};

// How a branch ended.
struct BranchResult {
  enum class Kind { Result, Dedup, Halt, Error, GasLimit, LoopLimit, Branched };
  Kind kind;
  IntMap<ColumnType> row;  // Result
  BranchParent dedup;      // Dedup

  static BranchResult result(IntMap<ColumnType> r) { return {Kind::Result, std::move(r), {}}; }
  static BranchResult duplicate(BranchParent p) { return {Kind::Dedup, {}, p}; }
  static BranchResult of(Kind k) { return {k, {}, {}}; }
  // "Halt", "Dedup(BranchParent { .. })", "Result(IntMap([..]))"
  std::string text() const;
};

// One row of an EXPLAIN program (columns addr, opcode, p1, p2, p3, p4).
struct ProgramRow {
  std::int64_t addr = 0;
  std::string opcode;
  std::int64_t p1 = 0;
  std::int64_t p2 = 0;
  std::int64_t p3 = 0;
  std::vector<std::uint8_t> p4;
  // (0, "Init", 0, 12, 0, [])
  std::string text() const;
};

// One branch of the analysis.
struct QueryState {
  std::int64_t branch_id = 0;
  std::optional<BranchParent> branch_parent;
  std::int64_t instruction_counter = 0;
  std::vector<std::uint8_t> visited;  // executions of each program row along this branch line
  MemoryState mem;

  BranchParent get_reference() const { return {branch_id, instruction_counter}; }
};

struct SchemaKeyHash {
  std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& k) const {
    std::size_t seed = 0;
    hash_mix(seed, std::hash<std::int64_t>{}(k.first));
    hash_mix(seed, std::hash<std::int64_t>{}(k.second));
    return seed;
  }
};

// Declared column types of the main and temp databases by (database number, root page).
using SchemaMap = std::unordered_map<std::pair<std::int64_t, std::int64_t>, IntMap<ColumnType>, SchemaKeyHash>;

// One column of a table or index: database number (0 main, 1 temp), root page, column number.
struct SchemaRow {
  std::int64_t dbnum = 0;
  std::int64_t rootpage = 0;
  std::int64_t colnum = 0;
  std::string type;  // empty when NULL
  bool notnull = false;
};

// The schema map of the rows in order; a later row for the same column replaces an earlier one.
SchemaMap schema_from_rows(const std::vector<SchemaRow>& rows);

// The nullability of a value that is one of two: NULL when either may be NULL, NOT NULL when both
// are known NOT NULL, else unknown.
constexpr std::optional<bool> either_nullable(std::optional<bool> a, std::optional<bool> b) {
  if (a == true || b == true) return true;
  if (a && b) return false;
  return std::nullopt;
}

// The merge of the result rows, from the last found to the first.
ExplainResult merge_result_rows(const std::vector<IntMap<ColumnType>>& rows);

// What one analysis did, for tests and the benchmark.
struct AnalysisTrace {
  std::vector<std::pair<std::int64_t, BranchResult>> outcomes;  // (branch id, ending) in order
  std::uint32_t gas_left = 0;
};

inline constexpr std::uint32_t kStepBudget = 100000;
// Runs of register, cursor and table slots (IntMap::runs; a run's pointer takes kRunBytes) and
// visit counts (kRunBytes to a run) that the copies of queued and merged states may hold in all;
// beyond it the step budget counts as spent.
inline constexpr std::size_t kCopyBudget = std::size_t{1} << 20;
inline constexpr std::size_t kRunBytes = 16;

// Interprets `program` against `schema`. `sql` is the statement's text (for the trace record).
// Fails only when a Function or aggregate row's P4 is not UTF-8.
Result<ExplainResult> analyse(std::string_view sql, const std::vector<ProgramRow>& program, const SchemaMap& schema,
                              AnalysisTrace* trace = nullptr, std::uint32_t budget = kStepBudget);

}  // namespace vorn::sqlite::explain
