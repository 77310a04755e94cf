#pragma once
// The opcodes of SQLite 3.46.0 as the analysis sees them: SQLite's own number and property flags
// for each, the register writes and jumps those flags leave out, and the rule that models it.
// Immutable; safe from any thread.

#include <cstdint>
#include <span>
#include <string_view>

namespace vorn::sqlite::explain {

// The transition rule of an opcode; `Unknown` for opcodes no rule models.
enum class Rule : std::uint8_t {
  Unknown, Goto, Gosub, FkIfZero, Fork, IfNullRow, Once, RowSetRead, IsNull, NotNull, MustBeInt, If, IfPos,
  Rewind, InitCoroutine, EndCoroutine, Return, Yield, Jump, Column, Sequence, RowData, MakeRecord, Insert,
  Delete, OpenPseudo, OpenDup, OpenRead, OpenEphemeral, Variable, HaltIfNull, Function, NullRow, AggStep,
  AggValue, AggFinal, Cast, RealAffinity, Affinity, SCopy, Copy, Move, Integer, Literal, Rowid, Not, Null, Arith,
  Divide, ZeroOrNull, AddImm, Checkpoint, OffsetLimit, ResultRow, Halt,
};

// SQLite's opcode property flags (OPFLG_* of its opcodes.h).
inline constexpr std::uint8_t kOpJump = 0x01;   // P2 holds a jump target
inline constexpr std::uint8_t kOpIn1 = 0x02;
inline constexpr std::uint8_t kOpIn2 = 0x04;
inline constexpr std::uint8_t kOpIn3 = 0x08;
inline constexpr std::uint8_t kOpOut2 = 0x10;   // P2 is an output register
inline constexpr std::uint8_t kOpOut3 = 0x20;   // P3 is an output register
inline constexpr std::uint8_t kOpNCycle = 0x40;
inline constexpr std::uint8_t kOpJump0 = 0x80;  // P2 may be 0 (no jump)

// What an opcode does that its property flags do not say.
inline constexpr std::uint8_t kAlsoWritesP1 = 0x01;
inline constexpr std::uint8_t kAlsoWritesP2 = 0x02;
inline constexpr std::uint8_t kAlsoWritesP3 = 0x04;
inline constexpr std::uint8_t kWritesRange = 0x08;  // a run of registers: only a rule can model it
inline constexpr std::uint8_t kAlsoJumps = 0x10;    // may jump to P2

struct OpcodeInfo {
  std::string_view name;
  std::uint8_t number;      // OP_<name> of SQLite 3.46.0
  std::uint8_t properties;  // SQLite's property flags of the opcode
  std::uint8_t also;        // kAlso*, kWritesRange
  Rule rule;

  bool writes_p1() const { return (also & kAlsoWritesP1) != 0; }
  bool writes_p2() const { return (properties & kOpOut2) != 0 || (also & kAlsoWritesP2) != 0; }
  bool writes_p3() const { return (properties & kOpOut3) != 0 || (also & kAlsoWritesP3) != 0; }
  bool may_jump() const { return (properties & kOpJump) != 0 || (also & kAlsoJumps) != 0; }
};

// Every opcode of SQLite 3.46.0, by number.
std::span<const OpcodeInfo> opcodes();

// The opcode named `name` (case-sensitive), or null for a name SQLite 3.46.0 does not have.
const OpcodeInfo* find_opcode(std::string_view name);

}  // namespace vorn::sqlite::explain
