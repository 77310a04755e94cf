// The opcode table against SQLite 3.46.0's own: its OP_* numbers, its OPFLG_INITIALIZER
// properties and the synopses of its opcode names, read from the amalgamation the driver is built
// from. Every register an opcode writes is either set by a rule or left unknown.

#include "explain/opcodes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/explain_program.h"
#include "vorn/sqlite/explain/analysis.h"

namespace vorn::sqlite::explain {
namespace {

struct SqliteOpcode {
  std::string name;
  int properties = -1;
  std::string synopsis;
};

std::string trim(std::string s) {
  s.erase(0, s.find_first_not_of(" \t"));
  s.erase(s.find_last_not_of(" \t\r") + 1);
  return s;
}

// The opcodes the amalgamation defines, by number.
std::map<int, SqliteOpcode> sqlite_opcodes() {
  std::ifstream in(VORN_SQLITE_SOURCE);
  EXPECT_TRUE(in) << "cannot read " << VORN_SQLITE_SOURCE;
  std::map<int, SqliteOpcode> ops;
  std::string line;
  bool in_properties = false;
  while (std::getline(in, line)) {
    // #define OP_Column         94
    if (line.rfind("#define OP_", 0) == 0) {
      std::istringstream words(line.substr(11));
      std::string name;
      int number = -1;
      if (words >> name >> number) ops[number].name = name;
      continue;
    }
    // #define OPFLG_INITIALIZER {\  then  /*   8 */ 0x81, 0x01, ...,\  up to the closing brace
    if (line.rfind("#define OPFLG_INITIALIZER", 0) == 0) {
      in_properties = true;
      continue;
    }
    std::size_t open = line.find("/*");
    std::size_t close = line.find("*/");
    if (open == std::string::npos || close == std::string::npos || close < open) {
      in_properties = false;
      continue;
    }
    std::string number = trim(line.substr(open + 2, close - open - 2));
    if (trim(line).rfind("/*", 0) != 0 || number.empty() || number.size() > 3 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
      in_properties = false;
      continue;
    }
    int first = std::stoi(number);
    std::string rest = line.substr(close + 2);
    if (in_properties) {
      std::istringstream values(rest);
      std::string v;
      for (int n = first; std::getline(values, v, ',');) {
        v = trim(v);
        if (v.rfind("0x", 0) != 0) continue;
        ops[n++].properties = std::stoi(v, nullptr, 16);
      }
      if (rest.find('}') != std::string::npos) in_properties = false;
      continue;
    }
    //     /*  94 */ "Column"           OpHelp("r[P3]=PX cursor P1 column P2"),
    std::size_t help = rest.find("OpHelp(\"");
    if (first >= 0 && help != std::string::npos) {
      std::size_t end = rest.rfind("\")");
      ops[first].synopsis = rest.substr(help + 8, end - help - 8);
    }
  }
  return ops;
}

// Operands the synopsis assigns a register to ("r[P3]=", "r[P1]-=", "--r[P1]", "accum=r[P3]"),
// as 1, 2, 3; a run of registers ("r[P2@P3]=", "r[P2..P3]=") as the negated operand.
std::vector<int> synopsis_writes(const std::string& s) {
  std::vector<int> out;
  for (std::size_t at = s.find("r[P"); at != std::string::npos; at = s.find("r[P", at + 1)) {
    std::size_t close = s.find(']', at);
    if (close == std::string::npos || at + 3 >= s.size()) break;
    if (at > 0 && std::isalnum(static_cast<unsigned char>(s[at - 1]))) continue;  // "fkctr[P1]"
    int operand = s[at + 3] - '0';
    bool run = close > at + 5;
    std::string before = s.substr(0, at);
    std::string after = trim(s.substr(close + 1));
    bool assigned = (after.rfind("=", 0) == 0 && after.rfind("==", 0) != 0) || after.rfind("-=", 0) == 0 ||
                    after.rfind("+=", 0) == 0 || after.rfind("--", 0) == 0;
    // "if r[P3]=null halt" compares.
    if (assigned && (before.size() >= 3 && before.substr(before.size() - 3) == "if ")) assigned = false;
    if (before.size() >= 2 && before.substr(before.size() - 2) == "--") assigned = true;
    if (before.size() >= 6 && before.substr(before.size() - 6) == "accum=") assigned = true;
    if (assigned) out.push_back(run ? -operand : operand);
  }
  return out;
}

bool synopsis_jumps(const std::string& s) {
  return s.find("goto P2") != std::string::npos || s.find("pc = P2") != std::string::npos;
}

TEST(ExplainOpcodes, TheTableIsSqlites) {
  std::map<int, SqliteOpcode> sqlite = sqlite_opcodes();
  std::span<const OpcodeInfo> ours = opcodes();
  ASSERT_EQ(sqlite.size(), ours.size());
  for (const OpcodeInfo& op : ours) {
    SCOPED_TRACE(std::string(op.name));
    ASSERT_TRUE(sqlite.count(op.number));
    const SqliteOpcode& theirs = sqlite[op.number];
    EXPECT_EQ(theirs.name, op.name);
    EXPECT_EQ(theirs.properties, op.properties);
    EXPECT_EQ(find_opcode(op.name), &op);
  }
  EXPECT_EQ(find_opcode("Frobnicate"), nullptr);
  EXPECT_EQ(find_opcode("column"), nullptr);
}

// A register an opcode writes that its rule does not set must not keep what it held before; a
// jump the analysis does not follow loses the rows behind it.
TEST(ExplainOpcodes, EveryWriteIsModelledOrUnknownAndEveryJumpIsFollowed) {
  std::map<int, SqliteOpcode> sqlite = sqlite_opcodes();
  for (const OpcodeInfo& op : opcodes()) {
    SCOPED_TRACE(std::string(op.name));
    const SqliteOpcode& theirs = sqlite[op.number];
    std::vector<int> writes = synopsis_writes(theirs.synopsis);
    if (op.properties & kOpOut2) writes.push_back(2);
    if (op.properties & kOpOut3) writes.push_back(3);
    if (op.also & kWritesRange) {
      EXPECT_NE(op.rule, Rule::Unknown) << "a run of registers needs a rule";
    }
    for (int w : writes) {
      if (w < 0) {
        EXPECT_TRUE(op.also & kWritesRange) << "writes a run of registers from P" << -w;
        continue;
      }
      bool covered = w == 1 ? op.writes_p1() : w == 2 ? op.writes_p2() : op.writes_p3();
      EXPECT_TRUE(covered) << "writes P" << w << " (" << theirs.synopsis << ")";
    }
    if ((op.properties & kOpJump) || synopsis_jumps(theirs.synopsis)) {
      EXPECT_TRUE(op.may_jump());
    }
  }
}

// Runs every opcode no rule models on registers 1 to 3 that hold known integers.
TEST(ExplainOpcodes, WhatAnUnmodelledOpcodeWritesIsUnknownAndItsJumpIsTaken) {
  for (const OpcodeInfo& op : opcodes()) {
    if (op.rule != Rule::Unknown) continue;
    SCOPED_TRACE(std::string(op.name));
    std::vector<ProgramRow> prog = {
        {0, "Integer", 7, 1, 0, {}}, {1, "Integer", 7, 2, 0, {}},   {2, "Integer", 7, 3, 0, {}},
        {3, std::string(op.name), 1, 6, 3, {}}, {4, "ResultRow", 1, 3, 0, {}}, {5, "Halt", 0, 0, 0, {}},
        {6, "Null", 0, 1, 3, {}},                {7, "ResultRow", 1, 3, 0, {}}, {8, "Halt", 0, 0, 0, {}}};
    // P2 is the jump target 6 when the opcode may jump, else register 2.
    if (!op.may_jump()) prog[3].p2 = 2;
    auto r = analyse("SELECT", prog, {});
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(r->nullable.size(), 3u);
    bool writes[] = {op.writes_p1(), op.writes_p2() && !op.may_jump(), op.writes_p3()};
    for (std::size_t k = 0; k < 3; ++k) {
      std::string got = ColumnType::single(r->types[k].data_type(), r->nullable[k]).debug();
      // The jump's path emits NULL; the path that falls through, the known integer or unknown.
      std::string want = op.may_jump() ? (writes[k] ? "Null NULL" : "Integer NULL")
                                       : (writes[k] ? "Null NULL?" : "Integer NOT NULL");
      EXPECT_EQ(got, want) << "register " << k + 1;
    }
  }
}

// Registers that kept a value SQLite had overwritten, and jumps that were not followed.
TEST(ExplainOpcodes, RulesLeaveNoStaleValue) {
  using testing::Op;
  struct Case {
    const char* fault;
    std::vector<Op> ops;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a comparison as a value kept the NOT NULL of its first guess",
       {{"Null", 0, 2}, {"Integer", 5, 3}, {"Integer", 1, 1}, {"Eq", 3, 5, 2}, {"ZeroOrNull", 2, 1, 3},
        {"ResultRow", 1, 1}, {"Halt"}},
       {"Integer NULL"}},
      {"a function no rule knows kept the register's earlier value",
       {{"Integer", 7, 1}, {"Function", 0, 2, 1, "frobnicate(1)"}, {"ResultRow", 1, 1}, {"Halt"}}, {"Null NULL?"}},
      {"an aggregate no rule knows took its argument's type",
       {{"Integer", 7, 2}, {"Null", 0, 1}, {"AggStep", 0, 2, 1, "frobnicate(1)"}, {"AggFinal", 1, 1, 0, "frobnicate(1)"},
        {"ResultRow", 1, 1}, {"Halt"}},
       {"Null NULL?"}},
      {"the value of a window read the register numbered by its argument count",
       {{"String8", 0, 1}, {"Integer", 4, 5}, {"Null", 0, 2}, {"AggStep", 0, 5, 2, "sum(1)"},
        {"AggValue", 2, 1, 3, "sum(1)"}, {"SCopy", 3, 1}, {"ResultRow", 1, 1}, {"Halt"}},
       {"Integer NULL"}},
      {"a copy of a register never written kept the target's value",
       {{"Integer", 7, 1}, {"SCopy", 9, 1}, {"ResultRow", 1, 1}, {"Halt"}}, {"Null NULL?"}},
      {"NOT of a known integer was that integer",
       {{"Integer", 1, 2}, {"Not", 2, 3}, {"If", 3, 7}, {"Integer", 5, 1}, {"ResultRow", 1, 1}, {"Halt"}, {"Halt"},
        {"Null", 0, 1}, {"ResultRow", 1, 1}, {"Halt"}},
       {"Integer NOT NULL"}},
      {"a subroutine entered in line returned to an earlier caller",
       {{"Integer", 7, 2}, {"BeginSubrtn", 0, 2}, {"Null", 0, 1}, {"Return", 2, 0, 1}, {"ResultRow", 1, 1}, {"Halt"},
        {"Halt"}, {"Halt"}, {"Integer", 1, 1}, {"ResultRow", 1, 1}, {"Halt"}},
       {"Null NULL"}},
      {"NotFound never jumped",
       {{"Integer", 7, 1}, {"NotFound", 0, 3, 2}, {"Halt"}, {"ResultRow", 1, 1}, {"Halt"}}, {"Integer NOT NULL"}},
      {"a REAL column read as an integer lost its NOT NULL",
       {{"Integer", 3, 1}, {"RealAffinity", 1}, {"ResultRow", 1, 1}, {"Halt"}}, {"Float NOT NULL"}},
      {"adding to a NULL counter gives an integer", {{"Null", 0, 1}, {"AddImm", 1, 0}, {"ResultRow", 1, 1}, {"Halt"}},
       {"Integer NOT NULL"}},
      {"an integer computed for a TEXT generated column stayed an integer",
       {{"Integer", 2, 1}, {"Affinity", 1, 1, 0, "B"}, {"ResultRow", 1, 1}, {"Halt"}}, {"Text NOT NULL"}},
      {"an integer written to a TEXT column stayed an integer in the row returned",
       {{"Integer", 1, 2}, {"MakeRecord", 2, 1, 3, "B"}, {"SCopy", 2, 1}, {"ResultRow", 1, 1}, {"Halt"}},
       {"Text NOT NULL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(testing::analysed(c.ops), c.want);
  }
}

// Runs of registers from a number past every register: no number beyond it is computed.
TEST(ExplainOpcodes, RegisterRunsFromBeyondTheLastRegisterEndTheBranch) {
  constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
  for (const ProgramRow& bad : {ProgramRow{0, "Copy", kHuge, 1, 2, {}}, ProgramRow{0, "Move", 1, kHuge, 2, {}},
                                ProgramRow{0, "MakeRecord", kHuge, 2, 3, {}}, ProgramRow{0, "ResultRow", kHuge, 2, 0, {}}}) {
    SCOPED_TRACE(bad.opcode);
    AnalysisTrace trace;
    auto r = analyse("SELECT", {bad, {1, "Halt", 0, 0, 0, {}}}, {}, &trace);
    ASSERT_TRUE(r);
    ASSERT_EQ(trace.outcomes.size(), 1u);
    EXPECT_EQ(trace.outcomes[0].second.kind, BranchResult::Kind::Error);
  }
  // A function's arguments from there are unknown.
  std::string p4 = "instr(2)";
  std::vector<ProgramRow> call = {{0, "Function", 0, kHuge, 1, {p4.begin(), p4.end()}}, {1, "ResultRow", 1, 1, 0, {}}};
  auto r = analyse("SELECT", call, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->nullable, std::vector<std::optional<bool>>{std::nullopt});
}

}  // namespace
}  // namespace vorn::sqlite::explain
