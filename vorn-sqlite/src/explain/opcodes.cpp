/*
 * Holds one constant table that gives each opcode its number, its property flags, the effects
 * those flags leave out and the rule that models it, and offers two ways to read it. One function
 * hands out the whole table as a view, the other finds a row by name through a hash index built on
 * the first lookup. Both lead to the same static rows, so a pointer from a lookup equals the
 * address of that row in the view, and neither copies a row. The register and jump questions asked
 * of a row combine two columns: RowSetRead has 0x23, which is 0x01 + 0x02 + 0x20, so its flags
 * alone report a jump and a write to P3, while SorterCompare has 0x00 and reports its jump only
 * through kAlsoJumps.
 */
#include "explain/opcodes.h"

#include <unordered_map>

namespace vorn::sqlite::explain {

namespace {

// Name, number and property flags as SQLite 3.46.0 defines them (its OP_* numbers and
// OPFLG_INITIALIZER); then the writes and jumps the flags leave out, and the rule.
// clang-format off
constexpr OpcodeInfo kOpcodes[] = {
    {"Savepoint", 0, 0x00, 0, Rule::Unknown},
    {"AutoCommit", 1, 0x00, 0, Rule::Unknown},
    {"Transaction", 2, 0x00, 0, Rule::Unknown},
    {"Checkpoint", 3, 0x00, kWritesRange, Rule::Checkpoint},  // P3, P3 + 1, P3 + 2
    {"JournalMode", 4, 0x10, 0, Rule::Unknown},
    {"Vacuum", 5, 0x00, 0, Rule::Unknown},
    {"VFilter", 6, 0x41, 0, Rule::Fork},
    {"VUpdate", 7, 0x00, 0, Rule::Unknown},
    {"Init", 8, 0x81, 0, Rule::Goto},
    {"Goto", 9, 0x01, 0, Rule::Goto},
    {"Gosub", 10, 0x01, kAlsoWritesP1, Rule::Gosub},
    {"InitCoroutine", 11, 0x81, kAlsoWritesP1, Rule::InitCoroutine},
    {"Yield", 12, 0x83, kAlsoWritesP1, Rule::Yield},
    {"MustBeInt", 13, 0x83, 0, Rule::MustBeInt},
    {"Jump", 14, 0x01, 0, Rule::Jump},
    {"Once", 15, 0x01, 0, Rule::Once},
    {"If", 16, 0x03, 0, Rule::If},
    {"IfNot", 17, 0x03, 0, Rule::Fork},
    {"IsType", 18, 0x01, 0, Rule::Unknown},
    {"Not", 19, 0x12, 0, Rule::Not},
    {"IfNullRow", 20, 0x01, kAlsoWritesP3, Rule::IfNullRow},  // P3 is set NULL on the jump only
    {"SeekLT", 21, 0xc9, 0, Rule::Fork},
    {"SeekLE", 22, 0xc9, 0, Rule::Fork},
    {"SeekGE", 23, 0xc9, 0, Rule::Fork},
    {"SeekGT", 24, 0xc9, 0, Rule::Fork},
    {"IfNotOpen", 25, 0x01, 0, Rule::Fork},
    {"IfNoHope", 26, 0x49, 0, Rule::Fork},
    {"NoConflict", 27, 0x49, 0, Rule::Fork},
    {"NotFound", 28, 0x49, 0, Rule::Fork},
    {"Found", 29, 0x49, 0, Rule::Fork},
    {"SeekRowid", 30, 0xc9, 0, Rule::Fork},
    {"NotExists", 31, 0x49, 0, Rule::Fork},
    {"Last", 32, 0xc1, 0, Rule::Rewind},
    {"IfSizeBetween", 33, 0x01, 0, Rule::Unknown},
    {"SorterSort", 34, 0x41, 0, Rule::Rewind},
    {"Sort", 35, 0x41, 0, Rule::Rewind},
    {"Rewind", 36, 0xc1, 0, Rule::Rewind},
    {"SorterNext", 37, 0x01, 0, Rule::Fork},
    {"Prev", 38, 0x41, 0, Rule::Fork},
    {"Next", 39, 0x41, 0, Rule::Fork},
    {"IdxLE", 40, 0x41, 0, Rule::Fork},
    {"IdxGT", 41, 0x41, 0, Rule::Fork},
    {"IdxLT", 42, 0x41, 0, Rule::Fork},
    {"Or", 43, 0x26, 0, Rule::Arith},
    {"And", 44, 0x26, 0, Rule::Arith},
    {"IdxGE", 45, 0x41, 0, Rule::Fork},
    {"RowSetRead", 46, 0x23, 0, Rule::RowSetRead},
    {"RowSetTest", 47, 0x0b, 0, Rule::Fork},
    {"Program", 48, 0x81, kAlsoWritesP3, Rule::Fork},  // P3 receives the frame of the sub-program
    {"FkIfZero", 49, 0x01, 0, Rule::FkIfZero},
    {"IsNull", 50, 0x03, 0, Rule::IsNull},
    {"NotNull", 51, 0x03, 0, Rule::NotNull},
    {"Ne", 52, 0x0b, 0, Rule::Fork},
    {"Eq", 53, 0x0b, 0, Rule::Fork},
    {"Gt", 54, 0x0b, 0, Rule::Fork},
    {"Le", 55, 0x0b, 0, Rule::Fork},
    {"Lt", 56, 0x0b, 0, Rule::Fork},
    {"Ge", 57, 0x0b, 0, Rule::Fork},
    {"ElseEq", 58, 0x01, 0, Rule::Fork},
    {"IfPos", 59, 0x03, kAlsoWritesP1, Rule::IfPos},  // P1 counts down on the jump only
    {"IfNotZero", 60, 0x03, kAlsoWritesP1, Rule::Fork},
    {"DecrJumpZero", 61, 0x03, kAlsoWritesP1, Rule::Fork},
    {"IncrVacuum", 62, 0x01, 0, Rule::Fork},
    {"VNext", 63, 0x41, 0, Rule::Fork},
    {"Filter", 64, 0x01, 0, Rule::Fork},
    {"PureFunc", 65, 0x00, kAlsoWritesP3, Rule::Function},
    {"Function", 66, 0x00, kAlsoWritesP3, Rule::Function},
    {"Return", 67, 0x02, 0, Rule::Return},
    {"EndCoroutine", 68, 0x02, 0, Rule::EndCoroutine},
    {"HaltIfNull", 69, 0x08, 0, Rule::HaltIfNull},
    {"Halt", 70, 0x00, 0, Rule::Halt},
    {"Integer", 71, 0x10, 0, Rule::Integer},
    {"Int64", 72, 0x10, 0, Rule::Literal},
    {"String", 73, 0x10, 0, Rule::Literal},
    {"BeginSubrtn", 74, 0x00, kAlsoWritesP2, Rule::Unknown},  // P2 is set NULL
    {"Null", 75, 0x10, kWritesRange, Rule::Null},  // P2..P3
    {"SoftNull", 76, 0x00, kAlsoWritesP1, Rule::Unknown},
    {"Blob", 77, 0x10, 0, Rule::Literal},
    {"Variable", 78, 0x10, 0, Rule::Variable},
    {"Move", 79, 0x00, kWritesRange, Rule::Move},  // P2@P3, and P1@P3 left NULL
    {"Copy", 80, 0x00, kWritesRange, Rule::Copy},  // P2@P3+1
    {"SCopy", 81, 0x10, 0, Rule::SCopy},
    {"IntCopy", 82, 0x10, 0, Rule::SCopy},
    {"FkCheck", 83, 0x00, 0, Rule::Unknown},
    {"ResultRow", 84, 0x00, 0, Rule::ResultRow},
    {"CollSeq", 85, 0x00, 0, Rule::Unknown},
    {"AddImm", 86, 0x02, kAlsoWritesP1, Rule::AddImm},
    {"RealAffinity", 87, 0x02, kAlsoWritesP1, Rule::RealAffinity},
    {"Cast", 88, 0x02, kAlsoWritesP1, Rule::Cast},
    {"Permutation", 89, 0x00, 0, Rule::Unknown},
    {"Compare", 90, 0x00, 0, Rule::Unknown},
    {"IsTrue", 91, 0x12, 0, Rule::Unknown},
    {"ZeroOrNull", 92, 0x1e, 0, Rule::ZeroOrNull},
    {"Offset", 93, 0x20, 0, Rule::Unknown},
    {"Column", 94, 0x40, kAlsoWritesP3, Rule::Column},
    {"TypeCheck", 95, 0x00, 0, Rule::Unknown},  // in place: a storage class changes, never whether the value is NULL
    {"Affinity", 96, 0x00, kWritesRange, Rule::Affinity},  // in place: the registers from P1, one per letter of P4
    {"MakeRecord", 97, 0x00, kAlsoWritesP3 | kWritesRange, Rule::MakeRecord},  // P3, and P4's affinities in place
    {"Count", 98, 0x10, 0, Rule::Literal},
    {"ReadCookie", 99, 0x10, 0, Rule::Unknown},
    {"SetCookie", 100, 0x00, 0, Rule::Unknown},
    {"ReopenIdx", 101, 0x40, 0, Rule::Unknown},
    {"BitAnd", 102, 0x26, 0, Rule::Arith},
    {"BitOr", 103, 0x26, 0, Rule::Arith},
    {"ShiftLeft", 104, 0x26, 0, Rule::Arith},
    {"ShiftRight", 105, 0x26, 0, Rule::Arith},
    {"Add", 106, 0x26, 0, Rule::Arith},
    {"Subtract", 107, 0x26, 0, Rule::Arith},
    {"Multiply", 108, 0x26, 0, Rule::Arith},
    {"Divide", 109, 0x26, 0, Rule::Divide},
    {"Remainder", 110, 0x26, 0, Rule::Divide},
    {"Concat", 111, 0x26, 0, Rule::Arith},
    {"OpenRead", 112, 0x40, 0, Rule::OpenRead},
    {"OpenWrite", 113, 0x00, 0, Rule::OpenRead},
    {"BitNot", 114, 0x12, 0, Rule::Unknown},
    {"OpenDup", 115, 0x40, 0, Rule::OpenDup},
    {"OpenAutoindex", 116, 0x40, 0, Rule::OpenEphemeral},
    {"String8", 117, 0x10, 0, Rule::Literal},
    {"OpenEphemeral", 118, 0x40, 0, Rule::OpenEphemeral},
    {"SorterOpen", 119, 0x00, 0, Rule::OpenEphemeral},
    {"SequenceTest", 120, 0x00, kAlsoJumps, Rule::Fork},
    {"OpenPseudo", 121, 0x00, 0, Rule::OpenPseudo},
    {"Close", 122, 0x40, 0, Rule::Unknown},
    {"ColumnsUsed", 123, 0x00, 0, Rule::Unknown},
    {"SeekScan", 124, 0x40, kAlsoJumps, Rule::Fork},
    {"SeekHit", 125, 0x40, 0, Rule::Unknown},
    {"Sequence", 126, 0x10, 0, Rule::Sequence},
    {"NewRowid", 127, 0x10, 0, Rule::Literal},
    {"Insert", 128, 0x00, 0, Rule::Insert},
    {"RowCell", 129, 0x00, 0, Rule::Unknown},
    {"Delete", 130, 0x00, 0, Rule::Delete},
    {"ResetCount", 131, 0x00, 0, Rule::Unknown},
    {"SorterCompare", 132, 0x00, kAlsoJumps, Rule::Fork},  // jumps to P2 though its flags do not say so
    {"SorterData", 133, 0x40, kAlsoWritesP2, Rule::RowData},
    {"RowData", 134, 0x00, kAlsoWritesP2, Rule::RowData},
    {"Rowid", 135, 0x50, 0, Rule::Rowid},
    {"NullRow", 136, 0x00, 0, Rule::NullRow},
    {"SeekEnd", 137, 0x40, 0, Rule::Unknown},
    {"IdxInsert", 138, 0x04, 0, Rule::Insert},
    {"SorterInsert", 139, 0x04, 0, Rule::Insert},
    {"IdxDelete", 140, 0x00, 0, Rule::Unknown},
    {"DeferredSeek", 141, 0x40, 0, Rule::Unknown},
    {"IdxRowid", 142, 0x50, 0, Rule::Rowid},
    {"FinishSeek", 143, 0x40, 0, Rule::Unknown},
    {"Destroy", 144, 0x10, 0, Rule::Unknown},
    {"Clear", 145, 0x00, 0, Rule::Unknown},
    {"ResetSorter", 146, 0x00, 0, Rule::Unknown},
    {"CreateBtree", 147, 0x10, 0, Rule::Unknown},
    {"SqlExec", 148, 0x00, 0, Rule::Unknown},
    {"ParseSchema", 149, 0x00, 0, Rule::Unknown},
    {"LoadAnalysis", 150, 0x00, 0, Rule::Unknown},
    {"DropTable", 151, 0x00, 0, Rule::Unknown},
    {"DropIndex", 152, 0x00, 0, Rule::Unknown},
    {"Real", 153, 0x10, 0, Rule::Literal},
    {"DropTrigger", 154, 0x00, 0, Rule::Unknown},
    {"IntegrityCk", 155, 0x00, 0, Rule::Unknown},
    {"RowSetAdd", 156, 0x06, 0, Rule::Unknown},
    {"Param", 157, 0x10, 0, Rule::Unknown},
    {"FkCounter", 158, 0x00, 0, Rule::Unknown},
    {"MemMax", 159, 0x04, kAlsoWritesP1, Rule::Unknown},
    {"OffsetLimit", 160, 0x1a, 0, Rule::OffsetLimit},
    {"AggInverse", 161, 0x00, kAlsoWritesP3, Rule::AggStep},
    {"AggStep", 162, 0x00, kAlsoWritesP3, Rule::AggStep},
    {"AggStep1", 163, 0x00, kAlsoWritesP3, Rule::AggStep},
    {"AggValue", 164, 0x00, kAlsoWritesP3, Rule::AggValue},
    {"AggFinal", 165, 0x00, kAlsoWritesP1, Rule::AggFinal},  // the accumulator in P1 becomes the result
    {"Expire", 166, 0x00, 0, Rule::Unknown},
    {"CursorLock", 167, 0x00, 0, Rule::Unknown},
    {"CursorUnlock", 168, 0x00, 0, Rule::Unknown},
    {"TableLock", 169, 0x00, 0, Rule::Unknown},
    {"VBegin", 170, 0x00, 0, Rule::Unknown},
    {"VCreate", 171, 0x00, 0, Rule::Unknown},
    {"VDestroy", 172, 0x00, 0, Rule::Unknown},
    {"VOpen", 173, 0x40, 0, Rule::Unknown},
    {"VCheck", 174, 0x10, 0, Rule::Unknown},
    {"VInitIn", 175, 0x50, 0, Rule::Unknown},
    {"VColumn", 176, 0x40, kAlsoWritesP3, Rule::Unknown},
    {"VRename", 177, 0x00, 0, Rule::Unknown},
    {"Pagecount", 178, 0x10, 0, Rule::Unknown},
    {"MaxPgcnt", 179, 0x10, 0, Rule::Unknown},
    {"ClrSubtype", 180, 0x02, 0, Rule::Unknown},
    {"GetSubtype", 181, 0x12, 0, Rule::Unknown},
    {"SetSubtype", 182, 0x12, 0, Rule::Unknown},  // only the subtype changes; modelled as any other write
    {"FilterAdd", 183, 0x00, 0, Rule::Unknown},
    {"Trace", 184, 0x00, 0, Rule::Unknown},
    {"CursorHint", 185, 0x00, 0, Rule::Unknown},
    {"ReleaseReg", 186, 0x00, 0, Rule::Unknown},
    {"Noop", 187, 0x00, 0, Rule::Unknown},
    {"Explain", 188, 0x00, 0, Rule::Unknown},
    {"Abortable", 189, 0x00, 0, Rule::Unknown},
};
// clang-format on

}  // namespace

// The span takes its length from the array, so a row added to the table is included without a
// count to update. Rows stand in number order from 0 to 189 without gaps, so position and number
// agree: opcodes()[94] is Column, number 94. A row inserted out of place would break that match,
// though lookups by name would still work. The array has static storage, so the view and pointers
// into it stay valid after the call.
std::span<const OpcodeInfo> opcodes() { return kOpcodes; }

// Null means that the table has no such name, which differs from a row whose rule is
// Rule::Unknown: Noop yields a row, "Frobnicate" yields null. A caller must therefore test the
// pointer before reading the rule or asking which registers are written. The caller does not own
// the row and must not free it. The text behind `name` has to live only for the duration of the
// call, because the result points into the table and not into the argument.
const OpcodeInfo* find_opcode(std::string_view name) {
  // The index is built on the first call and reused by later ones. C++ initialises a local static
  // once, and threads that arrive during that first call wait until it is complete. Being const,
  // the map cannot change afterwards, so concurrent lookups only read it.
  static const std::unordered_map<std::string_view, const OpcodeInfo*> by_name = [] {
    // The keys are views, not strings: they refer to the string literals in the table, which last
    // as long as the program, so no name is copied. A key taken from a temporary string would
    // dangle here.
    std::unordered_map<std::string_view, const OpcodeInfo*> m;
    // The loop variable has to be a reference, since &op is stored: it is then the address of the
    // array element. With a copy per iteration, every stored pointer would refer to a local that
    // is gone once the loop moves on. The names in the table are distinct, so each emplace
    // inserts. If a name were repeated, emplace would keep the first row and the later one could
    // not be reached by name.
    for (const OpcodeInfo& op : kOpcodes) m.emplace(op.name, &op);
    // The map leaves the lambda by value and initialises the static, so the work of hashing all
    // 190 names is not repeated on later calls.
    return m;
  }();
  // Hash and comparison work on the exact characters, with no case folding or trimming: "Column"
  // finds row 94, while "column" and "Column " find nothing. An empty name also finds nothing, as
  // no row has one. A lookup never adds an entry.
  auto it = by_name.find(name);
  // The end iterator must not be dereferenced, so a miss is turned into null before `second` is
  // read. On a hit, `second` is the pointer stored when the index was built, so repeated lookups
  // of one name return the same address.
  return it == by_name.end() ? nullptr : it->second;
}

}  // namespace vorn::sqlite::explain
