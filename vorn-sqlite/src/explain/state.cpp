// Text forms, hashing and accessors of the analysis state; the schema map and the result merge.

#include <fmt/format.h>

#include "vorn/core/text.h"
#include "vorn/sqlite/explain/analysis.h"

namespace vorn::sqlite::explain {

namespace {

std::size_t hash_opt_bool(const std::optional<bool>& b) { return b ? (*b ? 2 : 1) : 0; }

std::string option_debug(const std::optional<bool>& b) {
  return b ? (*b ? "Some(true)" : "Some(false)") : "None";
}

template <class V>
std::string map_debug(const IntMap<V>& m) {
  return m.text_form([](const V& v) { return v.debug(); });
}

}  // namespace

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
    const char* n = !s->nullable ? "NULL?" : *s->nullable ? "NULL" : "NOT NULL";
    return fmt::format("{} {}", s->datatype, n);
  }
  std::string out = "Record(";
  const auto& slots = as_record()->columns.iter();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i) out += ", ";
    out += slots[i] ? "Some(" + slots[i]->debug() + ")" : "None";
  }
  return out + ")";
}

std::size_t RegDataType::hash() const {
  std::size_t seed = v_.index();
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
  return c ? *c : IntMap<ColumnType>();
}

std::optional<bool> CursorDataType::is_empty(const IntMap<TableDataType>& t) const {
  if (const Normal* n = as_normal()) {
    const TableDataType* table = t.get(n->table);
    return table ? table->is_empty : std::optional(true);
  }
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
    if (!out.empty()) out += '\n';
    out += v ? fmt::format("{}[{}]=Some({})", name, i, v->debug()) : fmt::format("{}[{}]=None", name, i);
  }
}

}  // namespace

std::string MemoryState::diff(const MemoryState& prev) const {
  std::string out;
  diff_lines(out, 'r', r, prev.r);
  diff_lines(out, 'p', p, prev.p);
  diff_lines(out, 't', t, prev.t);
  return out;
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
  return "Error";
}

std::string ProgramRow::text() const {
  return fmt::format("({}, {}, {}, {}, {}, {})", addr, debug_str(opcode), p1, p2, p3, debug_bytes(p4));
}

SchemaMap schema_from_rows(const std::vector<SchemaRow>& rows) {
  SchemaMap map;
  for (const SchemaRow& row : rows) {
    auto declared = data_type_from_str(row.type);
    DataType t = declared ? *declared : DataType::Null;
    // A negative column number cannot come from the pragmas; such a row is skipped.
    if (row.colnum < 0) continue;
    map[{row.dbnum, row.rootpage}].insert(row.colnum, ColumnType::single(t, !row.notnull));
  }
  return map;
}

ExplainResult merge_result_rows(const std::vector<IntMap<ColumnType>>& rows) {
  std::vector<DataType> types;
  std::vector<std::optional<bool>> nullables;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    const auto& slots = row->iter();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      ColumnType c = slots[i] ? *slots[i] : ColumnType();
      DataType d = c.map_to_datatype();
      std::optional<bool> n = c.map_to_nullable();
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
