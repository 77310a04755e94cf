// Text forms, hashing and accessors of the analysis state; the schema map and the result merge.

#include <fmt/format.h>

#include "vorn/core/text.h"
#include "vorn/sqlite/explain/analysis.h"

namespace vorn::sqlite::explain {

namespace {

// Unknown, false and true map to 0, 1 and 2, so an unknown flag does not hash like a false one.
std::size_t hash_opt_bool(const std::optional<bool>& b) { return b ? (*b ? 2 : 1) : 0; }

std::string option_debug(const std::optional<bool>& b) {
  return b ? (*b ? "Some(true)" : "Some(false)") : "None";
}

template <class V>
std::string map_debug(const IntMap<V>& m) {
  return m.text_form([](const V& v) { return v.debug(); });
}

}  // namespace

// The seed is the variant's index, so a single column and a record start from different values.
// Any field added to the comparison may be mixed in here, but a field that equality ignores must
// not be: equal values need equal hashes.
std::size_t ColumnType::hash() const {
  std::size_t seed = v_.index();
  if (const Single* s = as_single()) {
    hash_mix(seed, static_cast<std::size_t>(s->datatype));
    hash_mix(seed, hash_opt_bool(s->nullable));
  } else {
    hash_mix(seed, as_record()->columns.hash());
  }
  return seed;
}

std::string ColumnType::debug() const {
  if (const Single* s = as_single()) {
    // An absent flag prints as NULL?, meaning it is not known whether the column can be NULL; true
    // prints NULL and false prints NOT NULL.
    const char* n = !s->nullable ? "NULL?" : *s->nullable ? "NULL" : "NOT NULL";
    return fmt::format("{} {}", s->datatype, n);
  }
  std::string out = "Record(";
  const auto& slots = as_record()->columns.iter();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i) out += ", ";
    // Gaps print as None, so the position in the text is still the column number.
    out += slots[i] ? "Some(" + slots[i]->debug() + ")" : "None";
  }
  return out + ")";
}

std::size_t RegDataType::hash() const {
  std::size_t seed = v_.index();
  // An Int register hashes its exact value, so registers holding 1 and 2 count as different
  // states.
  hash_mix(seed, as_int() ? std::hash<std::int64_t>{}(*as_int()) : as_single()->hash());
  return seed;
}

std::string RegDataType::debug() const {
  return as_int() ? fmt::format("Int({})", *as_int()) : fmt::format("Single({})", as_single()->debug());
}

std::size_t TableDataType::hash() const {
  std::size_t seed = cols.hash();
  hash_mix(seed, hash_opt_bool(is_empty));
  hash_mix(seed, null_row);
  return seed;
}

std::string TableDataType::debug() const {
  return DebugStruct("TableDataType").field("cols", map_debug(cols)).field("is_empty", option_debug(is_empty))
      .field("null_row", null_row ? "true" : "false")
      .finish();
}

// A normal cursor reads the columns of its table, and a pseudo cursor those of the record held in
// its register. The result is null if the table is absent or the register holds no record. The
// pointer leads into the maps passed in, so it must not be used after they change.
const IntMap<ColumnType>* CursorDataType::columns_ref(const IntMap<TableDataType>& t,
                                                      const IntMap<RegDataType>& r) const {
  if (const Normal* n = as_normal()) {
    const TableDataType* table = t.get(n->table);
    return table ? &table->cols : nullptr;
  }
  const RegDataType* reg = r.get(as_pseudo()->reg);
  if (!reg || !reg->as_single()) return nullptr;
  const ColumnType::Record* rec = reg->as_single()->as_record();
  return rec ? &rec->columns : nullptr;
}

// Follows the same path as columns_ref, but a write through the result changes the table or
// register itself, and so is seen by other cursors that refer to it.
IntMap<ColumnType>* CursorDataType::columns_mut(IntMap<TableDataType>& t, IntMap<RegDataType>& r) const {
  if (const Normal* n = as_normal()) {
    TableDataType* table = t.get_mut(n->table);
    return table ? &table->cols : nullptr;
  }
  RegDataType* reg = r.get_mut(as_pseudo()->reg);
  if (!reg || !reg->as_single()) return nullptr;
  ColumnType::Record* rec = reg->as_single()->as_record();
  return rec ? &rec->columns : nullptr;
}

IntMap<ColumnType> CursorDataType::columns(const IntMap<TableDataType>& t, const IntMap<RegDataType>& r) const {
  const IntMap<ColumnType>* c = columns_ref(t, r);
  // A missing source gives an empty map, so a caller that must tell it from a row without columns
  // needs columns_ref.
  return c ? *c : IntMap<ColumnType>();
}

std::optional<bool> CursorDataType::is_empty(const IntMap<TableDataType>& t) const {
  if (const Normal* n = as_normal()) {
    const TableDataType* table = t.get(n->table);
    // A table that is not in the map counts as empty. One that is there may also answer with no
    // value, meaning unknown.
    return table ? table->is_empty : std::optional(true);
  }
  // A pseudo cursor reads one record from a register, so it is not empty.
  return false;
}

TableDataType* CursorDataType::table_mut(IntMap<TableDataType>& t) const {
  const Normal* n = as_normal();
  return n ? t.get_mut(n->table) : nullptr;
}

std::size_t CursorDataType::hash() const {
  std::size_t seed = v_.index();
  hash_mix(seed, std::hash<std::int64_t>{}(as_normal() ? as_normal()->table : as_pseudo()->reg));
  return seed;
}

std::string CursorDataType::debug() const {
  return as_normal() ? fmt::format("Normal({})", as_normal()->table) : fmt::format("Pseudo({})", as_pseudo()->reg);
}

std::size_t MemoryState::hash() const {
  // The program position is part of the hash, so equal memory at two different rows is not treated
  // as one state.
  std::size_t seed = std::hash<std::size_t>{}(program_i);
  hash_mix(seed, r.hash());
  hash_mix(seed, p.hash());
  hash_mix(seed, t.hash());
  return seed;
}

namespace {

template <class V>
void diff_lines(std::string& out, char name, const IntMap<V>& now, const IntMap<V>& prev) {
  for (const auto& [i, v] : now.diff(prev)) {
    // All three maps append to the same string, so testing it for emptiness puts line breaks
    // between lines and none at the start or end.
    if (!out.empty()) out += '\n';
    out += v ? fmt::format("{}[{}]=Some({})", name, i, v->debug()) : fmt::format("{}[{}]=None", name, i);
  }
}

}  // namespace

// An empty result means registers, cursors and tables are unchanged; program_i is left out, since
// it differs between almost any two steps. The DOT writer uses the empty text to decide that a
// step needs no state box.
std::string MemoryState::diff(const MemoryState& prev) const {
  std::string out;
  diff_lines(out, 'r', r, prev.r);
  diff_lines(out, 'p', p, prev.p);
  diff_lines(out, 't', t, prev.t);
  return out;
}

ColumnType join_column(const ColumnType& a, const ColumnType& b) {
  if (a == b) return a;
  const ColumnType::Single* sa = a.as_single();
  const ColumnType::Single* sb = b.as_single();
  // If either side is a record and they differ, the result is a plain column that may be NULL; the
  // record's columns are not kept.
  if (!sa || !sb) return ColumnType::single(a.map_to_datatype() != DataType::Null ? a.map_to_datatype() : b.map_to_datatype(), true);
  // The first datatype that is not Null wins: Null with Text gives Text, while Integer with Text
  // gives Integer. Swapping the arguments can therefore change the result.
  DataType t = sa->datatype != DataType::Null ? sa->datatype : sb->datatype;
  return ColumnType::single(t, either_nullable(sa->nullable, sb->nullable));
}

IntMap<ColumnType> join_rows(const IntMap<ColumnType>& old, const IntMap<ColumnType>& added) {
  // A copy of `old` with the columns the join changes: the runs of columns it does not change stay
  // shared with `old`.
  IntMap<ColumnType> out = old;
  old.zip(added, [&](std::size_t i, const ColumnType* a, const ColumnType* b) {
    if (!a && !b) return true;
    // Columns equal on both sides are skipped and not rewritten, which is what keeps their runs
    // shared.
    if (a && b && *a == *b) return true;
    // A column that only one row has is joined with the null column, as reading it from the other
    // row would give.
    ColumnType joined = a && b ? join_column(*a, *b) : join_column(a ? *a : *b, ColumnType::null());
    if (a && joined == *a) return true;
    if (!out.insert(static_cast<std::int64_t>(i), std::move(joined))) bug("join_rows: a column number of a row refused");
    return true;
  });
  return out;
}

namespace {

// A register one state holds and the other lacks reads as the default value there.
RegDataType join_register(const RegDataType* a, const RegDataType* b) {
  static const RegDataType absent;
  if (!a) a = &absent;
  if (!b) b = &absent;
  if (*a == *b) return *a;
  ColumnType ca = a->map_to_columntype(), cb = b->map_to_columntype();
  const ColumnType::Record* ra = ca.as_record();
  const ColumnType::Record* rb = cb.as_record();
  if (ra && rb) return RegDataType(ColumnType(ColumnType::Record{join_rows(ra->columns, rb->columns)}));
  return RegDataType(join_column(ca, cb));
}

// Both states hold the same tables.
TableDataType join_table(const TableDataType* pa, const TableDataType* pb) {
  // At most one side can be absent, because join_map skips slots that both lack; the side that is
  // there is taken whole.
  if (!pa || !pb) return pa ? *pa : *pb;
  const TableDataType& a = *pa;
  const TableDataType& b = *pb;
  if (a == b) return a;
  TableDataType out;
  // A table known empty, with no cursor moved to a null row on it, gives no row to read: the
  // columns are the other table's.
  if (a.is_empty == true && !a.null_row) out.cols = b.cols;
  else if (b.is_empty == true && !b.null_row) out.cols = a.cols;
  else out.cols = join_rows(a.cols, b.cols);
  // If the two sides disagree, is_empty keeps the default of a new table, so neither answer is
  // passed on as known.
  if (a.is_empty == b.is_empty) out.is_empty = a.is_empty;
  // One path with a null row is enough, since its columns may then read as NULL after the merge.
  out.null_row = a.null_row || b.null_row;
  return out;
}

// Joins `other` into `mine` slot by slot with `join(a, b)` (either null when absent). Returns
// whether `mine` changed.
template <class V, class Join>
bool join_map(IntMap<V>& mine, const IntMap<V>& other, Join&& join) {
  // Changes are gathered first and written after the walk, because inserting while zip runs would
  // alter the map it is reading.
  std::vector<std::pair<std::size_t, V>> changes;
  mine.zip(other, [&](std::size_t i, const V* a, const V* b) {
    if (!a && !b) return true;
    if (a && b && *a == *b) return true;
    V joined = join(a, b);
    // Only a slot that is new or differs from the old value counts, so joining the same state a
    // second time can report no change.
    if (!a || !(joined == *a)) changes.emplace_back(i, std::move(joined));
    return true;
  });
  for (auto& [i, v] : changes)
    if (!mine.insert(static_cast<std::int64_t>(i), std::move(v))) bug("join_map: a slot number of a map refused");
  return !changes.empty();
}

}  // namespace

// Only registers and tables are merged; the cursors and the program position stay as they are in
// this state.
bool MemoryState::join(const MemoryState& other) {
  bool changed = join_map(r, other.r, join_register);
  // The |= always evaluates its right side, so the tables are merged even when a register has
  // already changed.
  changed |= join_map(t, other.t, join_table);
  return changed;
}

std::string BranchParent::debug() const {
  return DebugStruct("BranchParent").field("id", std::to_string(id)).field("idx", std::to_string(idx)).finish();
}

std::string BranchResult::text() const {
  switch (kind) {
    case Kind::Result: return "Result(" + map_debug(row) + ")";
    case Kind::Dedup: return "Dedup(" + dedup.debug() + ")";
    case Kind::Halt: return "Halt";
    case Kind::Error: return "Error";
    case Kind::GasLimit: return "GasLimit";
    case Kind::LoopLimit: return "LoopLimit";
    case Kind::Branched: return "Branched";
  }
  // Reached only for a value outside the listed kinds, as each case above returns.
  return "Error";
}

std::string ProgramRow::text() const {
  // Gives for example (1, "Halt", 0, 0, 0, []); inside a DOT label the double quotes then become
  // single ones.
  return fmt::format("({}, {}, {}, {}, {}, {})", addr, debug_str(opcode), p1, p2, p3, debug_bytes(p4));
}

SchemaMap schema_from_rows(const std::vector<SchemaRow>& rows) {
  SchemaMap map;
  for (const SchemaRow& row : rows) {
    auto declared = data_type_from_str(row.type);
    // A declared type that is not recognised becomes Null and the column is still recorded, so its
    // position and its NOT NULL are not lost.
    DataType t = declared ? *declared : DataType::Null;
    // A negative column number cannot come from the pragmas, nor one beyond kMaxKey; such a row
    // is skipped.
    if (row.colnum < 0 || row.colnum > kMaxKey) continue;
    // Indexing creates the page's entry on its first accepted row. The range check comes earlier,
    // so a page whose rows are all skipped gets no entry.
    if (!map[{row.dbnum, row.rootpage}].insert(row.colnum, ColumnType::single(t, !row.notnull)))
      bug("schema_from_rows: a column number in range refused");
  }
  return map;
}

ExplainResult merge_result_rows(const std::vector<IntMap<ColumnType>>& rows) {
  std::vector<DataType> types;
  std::vector<std::optional<bool>> nullables;
  // Rows are read from last to first and the first datatype that is not Null is kept. For rows
  // giving Integer and then Text the answer is Text; for Text and then Null it is also Text.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    const auto& slots = row->iter();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      // A gap in a row reads as a default column, so the later columns keep their numbers.
      ColumnType c = slots[i] ? *slots[i] : ColumnType();
      DataType d = c.map_to_datatype();
      std::optional<bool> n = c.map_to_nullable();
      // i rises from 0 without gaps, so size equal to i means no earlier row was this wide. The
      // result ends up as wide as the widest row, and a narrower row has no say in the columns it
      // lacks.
      if (types.size() == i) {
        types.push_back(d);
      } else if (types[i] == DataType::Null && d != DataType::Null) {
        types[i] = d;
      }
      if (nullables.size() == i) {
        nullables.push_back(n);
      } else {
        // A row that leaves a column unknown keeps it unknown unless another row may be NULL.
        nullables[i] = either_nullable(nullables[i], n);
      }
    }
  }
  ExplainResult out;
  out.types.reserve(types.size());
  for (DataType t : types) out.types.emplace_back(t);
  out.nullable = std::move(nullables);
  return out;
}

}  // namespace vorn::sqlite::explain
