// The analysis on crafted programs: the driver loop (budget, visit limit, de-duplication, ends)
// and the opcode rules, one small program each.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/sqlite/explain/analysis.h"

namespace vorn::sqlite::explain {
namespace {

struct Row {
  const char* opcode;
  std::int64_t p1 = 0, p2 = 0, p3 = 0;
  std::string p4 = "";
};

std::vector<ProgramRow> program(const std::vector<Row>& rows) {
  std::vector<ProgramRow> out;
  for (const Row& r : rows)
    out.push_back(ProgramRow{static_cast<std::int64_t>(out.size()), r.opcode, r.p1, r.p2, r.p3,
                             std::vector<std::uint8_t>(r.p4.begin(), r.p4.end())});
  return out;
}

struct Outcome {
  std::vector<std::string> columns;  // "Integer NOT NULL" per column
  std::vector<std::string> outcomes;  // "0:Halt" per ended branch, in order
  std::uint32_t gas_left = 0;
};

Outcome run(const std::vector<Row>& rows, const SchemaMap& schema = {}, std::uint32_t budget = kStepBudget) {
  auto prog = program(rows);
  AnalysisTrace trace;
  auto r = analyse("SELECT", prog, schema, &trace, budget);
  Outcome out;
  EXPECT_TRUE(r) << r.error().display();
  if (!r) return out;
  for (std::size_t i = 0; i < r->types.size(); ++i)
    out.columns.push_back(ColumnType::single(r->types[i].data_type(), r->nullable[i]).debug());
  for (const auto& [id, res] : trace.outcomes) out.outcomes.push_back(std::to_string(id) + ":" + res.text());
  out.gas_left = trace.gas_left;
  return out;
}

using Cols = std::vector<std::string>;

TEST(ExplainAnalysis, EmptyProgramFindsNothing) {
  Outcome r = run({});
  EXPECT_TRUE(r.columns.empty());
  EXPECT_TRUE(r.outcomes.empty());
}

TEST(ExplainAnalysis, ResultRowEndsTheBranchAndItsContinuationRunsOn) {
  Outcome r = run({{"Init", 0, 1}, {"Integer", 1, 1}, {"ResultRow", 1, 1}, {"Halt"}});
  EXPECT_EQ(r.columns, Cols{"Integer NOT NULL"});
  EXPECT_EQ(r.outcomes, (Cols{"0:Result(IntMap([Some(Integer NOT NULL)]))", "1:Halt"}));
}

TEST(ExplainAnalysis, SpentBudgetEndsEveryQueuedBranchAtItsFirstStep) {
  // Integer, Once (forks 1), ResultRow (forks 2) use the budget of 3.
  Outcome r = run({{"Integer", 1, 1}, {"Eq", 0, 4}, {"ResultRow", 1, 1}, {"Halt"}, {"Halt"}}, {}, 3);
  // Found before the budget ran out, but the branches cut short may emit NULL.
  EXPECT_EQ(r.columns, Cols{"Integer NULL?"});
  EXPECT_EQ(r.outcomes, (Cols{"0:Result(IntMap([Some(Integer NOT NULL)]))", "2:GasLimit", "1:GasLimit"}));
  EXPECT_EQ(r.gas_left, 0u);
}

TEST(ExplainAnalysis, BranchesHoldingTooLargeStatesSpendTheBudget) {
  // Every fork of a state of a million registers counts (its queued and its merged copy): the
  // eighth one spends the budget. The branch itself reaches row 9 while the first fork waits
  // there and is merged into it.
  std::vector<Row> rows = {{"Integer", 1, kMaxKey}};
  for (std::int64_t k = 0; k < 8; ++k) rows.push_back({"Eq", 0, 9 + k});
  for (int k = 0; k < 9; ++k) rows.push_back({"Halt"});
  Outcome r = run(rows);
  Cols want = {"0:Dedup(BranchParent { id: 1, idx: 0 })"};
  for (int id = 8; id >= 1; --id) want.push_back(std::to_string(id) + ":GasLimit");
  EXPECT_EQ(r.outcomes, want);
  // Seven such forks stay within it.
  rows.erase(rows.begin() + 8);
  EXPECT_EQ(run(rows).outcomes.back(), "1:Halt");
}

TEST(ExplainAnalysis, ARowRunsAtMostThreeTimesPerBranchLineAndForksInheritTheCounts) {
  // Row 1 counts r1 down and forks to itself with each count, a state of its own every time: the
  // fork that would run it a fourth time on the line ends there, though it never ran it itself.
  Outcome r = run({{"Integer", 9, 1}, {"IfPos", 1, 1, 0}});
  EXPECT_EQ(r.outcomes, (Cols{"0:Branched", "3:LoopLimit"}));
}

TEST(ExplainAnalysis, ALoopWhoseStateNoLongerChangesEndsAtItsHead) {
  // Row 1 forks to itself; row 2 loops back to it. The state the branch brought to row 1 at its
  // step 1 covers the fork and the way back.
  Outcome r = run({{"Integer", 0, 1}, {"Next", 0, 1}, {"Goto", 0, 1}});
  EXPECT_EQ(r.outcomes, (Cols{"1:Dedup(BranchParent { id: 0, idx: 1 })", "0:Dedup(BranchParent { id: 0, idx: 1 })"}));
}

TEST(ExplainAnalysis, IdenticalForksAreDroppedAsDuplicatesOfTheFirst) {
  Outcome r = run({{"Eq", 0, 3}, {"Eq", 0, 3}, {"Halt"}, {"Halt"}});
  EXPECT_EQ(r.outcomes, (Cols{"2:Dedup(BranchParent { id: 1, idx: 0 })", "0:Halt", "1:Halt"}));
  // A changed register makes the second fork a state of its own.
  Outcome d = run({{"Eq", 0, 4}, {"Integer", 1, 1}, {"Eq", 0, 4}, {"Halt"}, {"Halt"}});
  EXPECT_EQ(d.outcomes, (Cols{"0:Halt", "2:Halt", "1:Halt"}));
}

TEST(ExplainAnalysis, JumpsOutsideTheProgramEndTheBranchSilently) {
  EXPECT_TRUE(run({{"Goto", 0, 99}}).outcomes.empty());
  EXPECT_TRUE(run({{"Goto", 0, -1}}).outcomes.empty());
  EXPECT_TRUE(run({{"Integer", 1, 1}}).outcomes.empty());
}

TEST(ExplainAnalysis, NegativeOperandsEndTheBranchWithError) {
  for (const Row& bad : {Row{"Integer", 1, -1}, Row{"Copy", -3, 1, 0}, Row{"ResultRow", -1, 2},
                         Row{"OpenEphemeral", -1, 2}, Row{"MakeRecord", 1, -2, 3},
                         // Numbers no program uses: the maps would not fit in memory.
                         Row{"Integer", 1, std::int64_t{1} << 40}, Row{"MakeRecord", 1, std::int64_t{1} << 40, 3},
                         Row{"Null", 0, 1, std::int64_t{1} << 40}, Row{"OpenEphemeral", 0, std::int64_t{1} << 40},
                         Row{"ResultRow", 1, std::int64_t{1} << 40}, Row{"Copy", 1, 2, std::int64_t{1} << 40}}) {
    SCOPED_TRACE(bad.opcode);
    Outcome r = run({bad, {"Halt"}});
    EXPECT_EQ(r.outcomes, Cols{"0:Error"});
  }
}

TEST(ExplainAnalysis, ABadKeyEndsTheBranchWherePseudoCursorsAndForksMeetIt) {
  // A fork whose own change meets the bad key is not taken.
  EXPECT_EQ(run({{"IfNullRow", 0, 1, -1}, {"Halt"}}).outcomes, Cols{"0:Error"});
  // A pseudo cursor's columns are read from its register.
  for (const Row& read : {Row{"Column", 0, 0, 1}, Row{"RowData", 0, 1}, Row{"NullRow", 0}}) {
    SCOPED_TRACE(read.opcode);
    EXPECT_EQ(run({{"OpenPseudo", 0, -1}, read, {"Halt"}}).outcomes, Cols{"0:Error"});
  }
}

TEST(ExplainAnalysis, RecordsNestedInRecordsStopAtAFixedDepth) {
  // Each turn packs the register's record into a new record around it.
  std::vector<Row> rows = {{"Null", 0, 1}};
  for (int i = 0; i < 50; ++i) rows.push_back({"MakeRecord", 1, 1, 1});
  rows.push_back({"ResultRow", 1, 1});
  Outcome r = run(rows);
  ASSERT_EQ(r.outcomes.size(), 1u);
  EXPECT_EQ(r.outcomes[0], "0:Result(IntMap([Some(Record(Some(Record(Some(Record(Some(Record(Some(Null NULL?)))))))))]))");
}

TEST(ExplainAnalysis, P4ThatIsNotUtf8FailsTheAnalysis) {
  for (const char* op : {"Function", "AggStep", "AggValue", "AggFinal"}) {
    auto prog = program({{op, 0, 1, 2, "\xff(1)"}});
    auto r = analyse("SELECT", prog, {});
    ASSERT_FALSE(r) << op;
    EXPECT_EQ(r.error().kind(), Error::Kind::Protocol);
    EXPECT_EQ(r.error().display(), "encountered unexpected or invalid data: invalid utf-8 sequence of 1 bytes from index 0");
  }
}

// A program that sets up registers with `body` and then emits `width` registers from 1.
Cols emitted(std::vector<Row> body, std::int64_t width = 1, const SchemaMap& schema = {}) {
  body.push_back({"ResultRow", 1, width});
  body.push_back({"Halt"});
  return run(body, schema).columns;
}

TEST(ExplainRules, ValuesOfSingleRules) {
  struct Case {
    const char* name;
    std::vector<Row> body;
    Cols want;
  };
  const std::vector<Case> cases = {
      {"Integer", {{"Integer", 7, 1}}, {"Integer NOT NULL"}},
      {"Null", {{"Null", 0, 1}}, {"Null NULL"}},
      {"literals", {{"Real", 0, 1}, {"String8", 0, 2}, {"Blob", 0, 3}}, {"Float NOT NULL", "Text NOT NULL", "Blob NOT NULL"}},
      {"Variable", {{"Variable", 1, 1}}, {"Null NULL"}},
      {"absent register", {}, {"Null NULL?"}},
      {"Null range", {{"Integer", 1, 5}, {"Integer", 1, 6}, {"Integer", 1, 7}, {"Null", 0, 5, 3}, {"SCopy", 5, 1}, {"SCopy", 6, 2}},
       {"Null NULL", "Integer NOT NULL"}},
      {"Null range wide", {{"Integer", 1, 6}, {"Integer", 1, 7}, {"Null", 0, 5, 7}, {"SCopy", 6, 1}, {"SCopy", 7, 2}},
       {"Null NULL", "Null NULL"}},
      {"Cast keeps nullability", {{"Null", 0, 1}, {"Cast", 1, 67}, {"Integer", 1, 2}, {"Cast", 2, 323}},
       {"Numeric NULL", "Numeric NOT NULL"}},
      {"Function date", {{"Function", 0, 0, 1, "date(-1)"}, {"Function", 0, 5, 2, "date(-1)"}}, {"Text NOT NULL", "Text NULL"}},
      {"Function julianday", {{"Function", 0, 3, 1, "julianday(-1)"}}, {"Float NULL"}},
      {"Function last_insert_rowid", {{"Function", 0, 0, 1, "last_insert_rowid(0)"}}, {"Integer NOT NULL"}},
      {"count step and final", {{"AggStep", 0, 3, 1, "count(1)"}, {"Null", 0, 2}, {"AggFinal", 2, 1, 0, "count(1)"}},
       {"Integer NOT NULL", "Integer NOT NULL"}},
      {"lag final", {{"String8", 0, 1}, {"AggFinal", 1, 1, 0, "lag(1)"}}, {"Text NULL"}},
      {"Move", {{"Integer", 1, 3}, {"Move", 3, 1, 1}, {"SCopy", 3, 2}}, {"Integer NOT NULL", "Null NULL"}},
      {"Copy is inclusive", {{"Integer", 1, 3}, {"String8", 0, 4}, {"Copy", 3, 1, 1}}, {"Integer NOT NULL", "Text NOT NULL"}},
      {"HaltIfNull", {{"Null", 0, 1}, {"HaltIfNull", 0, 0, 1}}, {"Null NOT NULL"}},
      {"unknown opcode is skipped", {{"Integer", 1, 1}, {"Frobnicate", 1, 1, 1}}, {"Integer NOT NULL"}},
      {"Add of known and unknown", {{"Integer", 1, 2}, {"Column", 9, 0, 3}, {"Add", 2, 3, 1}}, {"Integer NULL?"}},
      {"Add of unknown and NULL", {{"Null", 0, 2}, {"Column", 9, 0, 3}, {"Add", 2, 3, 1}}, {"Null NULL"}},
      {"Multiply with a real", {{"Integer", 2, 2}, {"Real", 0, 3}, {"Multiply", 2, 3, 1}}, {"Float NOT NULL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(emitted(c.body, static_cast<std::int64_t>(c.want.size())), c.want);
  }
}

// What each affinity letter of SQLite's leaves in register 1, by what the register held.
TEST(ExplainRules, AffinityChangesTheStorageClassInPlaceNeverWhetherTheValueIsNull) {
  const std::string letters = "@ABCDEF";  // none, BLOB, TEXT, NUMERIC, INTEGER, REAL, and the one above
  struct Case {
    const char* held;
    std::vector<Row> set;
    Cols want;  // one per letter
  };
  const char* kUnknownNotNull = "Null NOT NULL";
  const std::vector<Case> cases = {
      {"a known integer", {{"Integer", 7, 1}},
       {"Integer NOT NULL", "Integer NOT NULL", "Text NOT NULL", "Integer NOT NULL", "Integer NOT NULL", "Float NOT NULL",
        "Integer NOT NULL"}},
      {"a nullable integer", {{"Function", 0, 0, 1, "unicode(1)"}},
       {"Integer NULL", "Integer NULL", "Text NULL", "Integer NULL", "Integer NULL", "Float NULL", "Integer NULL"}},
      // A whole REAL becomes an INTEGER under NUMERIC and INTEGER.
      {"a real", {{"Real", 0, 1}},
       {"Float NOT NULL", "Float NOT NULL", "Text NOT NULL", kUnknownNotNull, kUnknownNotNull, "Float NOT NULL",
        "Float NOT NULL"}},
      {"text", {{"String8", 0, 1}},
       {"Text NOT NULL", "Text NOT NULL", "Text NOT NULL", kUnknownNotNull, kUnknownNotNull, kUnknownNotNull,
        kUnknownNotNull}},
      {"a blob", {{"Blob", 0, 1}},
       {"Blob NOT NULL", "Blob NOT NULL", "Blob NOT NULL", "Blob NOT NULL", "Blob NOT NULL", "Blob NOT NULL",
        "Blob NOT NULL"}},
      {"NULL", {{"Null", 0, 1}}, Cols(7, "Null NULL")},
      {"nothing", {}, Cols(7, "Null NULL?")},
  };
  for (const Case& c : cases) {
    for (std::size_t k = 0; k < letters.size(); ++k) {
      SCOPED_TRACE(std::string(c.held) + " under " + letters[k]);
      std::vector<Row> body = c.set;
      body.push_back({"Affinity", 1, 1, 0, std::string(1, letters[k])});
      EXPECT_EQ(emitted(body), Cols{c.want[k]});
    }
  }
  // One letter per register, as many registers as letters.
  EXPECT_EQ(emitted({{"Integer", 1, 1}, {"Integer", 2, 2}, {"Integer", 3, 3}, {"Affinity", 1, 2, 0, "BE"}}, 3),
            (Cols{"Text NOT NULL", "Float NOT NULL", "Integer NOT NULL"}));
}

TEST(ExplainRules, MakeRecordAppliesItsAffinitiesToItsInputsFirst) {
  // r2 = 5 and r3 = 'x' into a record with the affinities TEXT and INTEGER, read back from r4.
  std::vector<Row> body = {
      {"Integer", 5, 2}, {"String8", 0, 3}, {"MakeRecord", 2, 2, 4, "BD"}, {"OpenPseudo", 0, 4, 2}, {"Column", 0, 0, 1}};
  EXPECT_EQ(emitted(body, 3), (Cols{"Text NOT NULL", "Text NOT NULL", "Null NOT NULL"}));
  // A run of letters past every register number ends the branch.
  Outcome r = run({{"MakeRecord", kMaxKey, 1, 1, "BB"}, {"Halt"}});
  EXPECT_EQ(r.outcomes, Cols{"0:Error"});
  Outcome a = run({{"Affinity", -1, 1, 0, "B"}, {"Halt"}});
  EXPECT_EQ(a.outcomes, Cols{"0:Error"});
}

TEST(ExplainRules, SumTakesTheArgumentsIntegerOrFloat) {
  SchemaMap schema;
  schema[{0, 2}] = IntMap<ColumnType>::from_dense_record(
      std::vector<ColumnType>{ColumnType::single(DataType::Int4, false), ColumnType::single(DataType::Text, true)});
  std::vector<Row> body = {{"OpenRead", 0, 2, 0}, {"Column", 0, 0, 3}, {"AggStep", 0, 3, 1, "sum(1)"},
                           {"Column", 0, 1, 4}, {"AggStep", 0, 4, 2, "sum(1)"}};
  EXPECT_EQ(emitted(body, 2, schema), (Cols{"Integer NOT NULL", "Float NULL"}));
}

TEST(ExplainRules, ColumnsComeFromTheSchemaOfMainAndTempOnly) {
  SchemaMap schema;
  auto cols = IntMap<ColumnType>::from_dense_record(
      std::vector<ColumnType>{ColumnType::single(DataType::Integer, false), ColumnType::single(DataType::Text, true)});
  schema[{0, 2}] = cols;
  schema[{1, 2}] = cols;
  schema[{2, 2}] = cols;
  for (std::int64_t db : {0, 1}) {
    std::vector<Row> body = {{"OpenRead", 0, 2, db}, {"Column", 0, 0, 1}, {"Column", 0, 1, 2}};
    EXPECT_EQ(emitted(body, 2, schema), (Cols{"Integer NOT NULL", "Text NULL"})) << db;
  }
  EXPECT_EQ(emitted({{"OpenRead", 0, 2, 2}, {"Column", 0, 0, 1}}, 1, schema), Cols{"Null NULL?"});
}

TEST(ExplainRules, RewindForksOnUnknownEmptinessAndOnlyJumpsOnAnEmptyTable) {
  // OpenRead: emptiness unknown, so the empty fork jumps and the body runs on.
  Outcome r = run({{"OpenRead", 0, 2, 0}, {"Rewind", 0, 4}, {"Integer", 1, 1}, {"ResultRow", 1, 1}, {"Halt"}});
  EXPECT_EQ(r.outcomes, (Cols{"0:Result(IntMap([Some(Integer NOT NULL)]))", "2:Halt", "1:Halt"}));
  // An ephemeral table nothing was inserted into is empty: only the jump.
  Outcome e = run({{"OpenEphemeral", 0, 1}, {"Rewind", 0, 3}, {"Halt"}, {"Halt"}});
  EXPECT_EQ(e.outcomes, (Cols{"0:Branched", "1:Halt"}));
}

TEST(ExplainRules, OnceFallsThroughOnTheFirstRunAndJumpsOnLaterOnes) {
  // Skipping the guarded Null on the first run would emit the integer.
  Outcome r = run({{"Integer", 1, 2}, {"Once", 0, 3}, {"Null", 0, 2}, {"ResultRow", 2, 1}, {"Goto", 0, 1}});
  EXPECT_EQ(r.columns, Cols{"Null NULL"});
}

TEST(ExplainRules, IfPosFirstVisitOnlyJumpsAndCountsDown) {
  Outcome r = run({{"Integer", 2, 1}, {"IfPos", 1, 3, 0}, {"Halt"}, {"ResultRow", 1, 1}, {"Halt"}});
  EXPECT_EQ(r.outcomes, (Cols{"0:Branched", "1:Result(IntMap([Some(Integer NOT NULL)]))", "2:Halt"}));
}

TEST(ExplainRules, CoroutinesAndSubroutinesFollowTheirRegisters) {
  // A coroutine yielding one row: InitCoroutine, the body (Yield back), EndCoroutine.
  Cols co = emitted({{"InitCoroutine", 2, 5, 2},  // 0: r2 = 2, jump to 5
                     {"Goto", 0, 0, 0},           // 1 (unused)
                     {"String8", 0, 3},           // 2: coroutine body
                     {"Yield", 2, 0},             // 3
                     {"EndCoroutine", 2},         // 4
                     {"Yield", 2, 8},             // 5: run the coroutine
                     {"SCopy", 3, 1},             // 6
                     {"Goto", 0, 8}});            // 7
  EXPECT_EQ(co, Cols{"Text NOT NULL"});
  Outcome bad = run({{"Return", 1, 0, 0}});
  EXPECT_EQ(bad.outcomes, Cols{"0:Error"});
  Outcome sub = run({{"Gosub", 2, 3}, {"ResultRow", 1, 1}, {"Halt"}, {"Integer", 5, 1}, {"Return", 2}});
  EXPECT_EQ(sub.outcomes, (Cols{"0:Result(IntMap([Some(Integer NOT NULL)]))", "1:Halt"}));
}

// Paths on which SQLite produces NULL and which the analysis once reported NOT NULL.
TEST(ExplainRules, NullProducingPathsAreNullable) {
  struct Case {
    const char* fault;
    std::vector<Row> body;
    Cols want;
  };
  const std::vector<Case> cases = {
      {"union keeps the rows inserted before",
       {{"OpenEphemeral", 0, 1}, {"Null", 0, 2}, {"MakeRecord", 2, 1, 3}, {"IdxInsert", 0, 3}, {"Integer", 1, 2},
        {"MakeRecord", 2, 1, 3}, {"IdxInsert", 0, 3}, {"Rewind", 0, 9}, {"Column", 0, 0, 1}},
       {"Integer NULL"}},
      {"division by zero is NULL", {{"Integer", 4, 2}, {"Integer", 0, 3}, {"Divide", 3, 2, 1}}, {"Integer NULL"}},
      {"remainder by zero is NULL", {{"Integer", 4, 2}, {"Integer", 0, 3}, {"Remainder", 3, 2, 1}}, {"Integer NULL"}},
      {"IfNullRow sets its register NULL", {{"Integer", 1, 1}, {"IfNullRow", 0, 2, 1}}, {"Integer NULL"}},
      {"row id of a null row is NULL",
       {{"OpenRead", 0, 2, 0}, {"Eq", 0, 3}, {"NullRow", 0}, {"Rowid", 0, 1}}, {"Integer NULL"}},
      {"IsNull on a parameter takes both paths",
       {{"Variable", 1, 2}, {"Null", 0, 1}, {"IsNull", 2, 5}, {"Integer", 1, 1}, {"Goto", 0, 5}, {"Noop"}},
       {"Integer NULL"}},
      {"NotNull on an unknown register takes both paths",
       {{"Integer", 1, 1}, {"NotNull", 7, 3}, {"Null", 0, 1}}, {"Integer NULL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(emitted(c.body), c.want);
  }
}

TEST(ExplainMerge, UnknownNullabilityOfOneRowIsNotOverriddenByNotNullOfAnother) {
  auto row = [](std::optional<bool> n) {
    return IntMap<ColumnType>::from_dense_record(std::vector<ColumnType>{ColumnType::single(DataType::Integer, n)});
  };
  struct Case {
    std::optional<bool> first, last, merged;
  };
  for (const Case& c : {Case{std::nullopt, false, std::nullopt}, Case{false, std::nullopt, std::nullopt},
                        Case{std::nullopt, true, true}, Case{false, true, true}, Case{false, false, false}}) {
    EXPECT_EQ(merge_result_rows({row(c.first), row(c.last)}).nullable[0], c.merged);
  }
}

TEST(ExplainMerge, RowsMergeFromTheLastFoundToTheFirst) {
  auto row = [](std::vector<ColumnType> cols) { return IntMap<ColumnType>::from_dense_record(cols); };
  auto S = ColumnType::single;
  std::vector<IntMap<ColumnType>> rows = {
      row({S(DataType::Null, true), S(DataType::Integer, false), S(DataType::Text, std::nullopt)}),
      row({S(DataType::Integer, false), S(DataType::Text, std::nullopt)}),
  };
  ExplainResult m = merge_result_rows(rows);
  ASSERT_EQ(m.types.size(), 3u);
  EXPECT_EQ(m.types[0].data_type(), DataType::Integer);
  EXPECT_EQ(m.nullable[0], true);
  EXPECT_EQ(m.types[1].data_type(), DataType::Text);  // the row found last wins
  EXPECT_EQ(m.nullable[1], std::nullopt);              // unknown in one row stays unknown
  EXPECT_EQ(m.types[2].data_type(), DataType::Text);  // only the longer row has it
  EXPECT_EQ(m.nullable[2], std::nullopt);
  EXPECT_TRUE(merge_result_rows({}).types.empty());
}

TEST(ExplainState, TextForms) {
  EXPECT_EQ(ColumnType::single(DataType::Integer, false).debug(), "Integer NOT NULL");
  EXPECT_EQ(ColumnType::single(DataType::Text, true).debug(), "Text NULL");
  EXPECT_EQ(ColumnType().debug(), "Null NULL?");
  IntMap<ColumnType> cols;
  ASSERT_TRUE(cols.insert(1, ColumnType::null()));
  EXPECT_EQ(ColumnType(ColumnType::Record{cols}).debug(), "Record(None, Some(Null NULL))");
  EXPECT_EQ(RegDataType::integer(5).debug(), "Int(5)");
  EXPECT_EQ(RegDataType(ColumnType::null()).debug(), "Single(Null NULL)");
  EXPECT_EQ(CursorDataType(CursorDataType::Pseudo{7}).debug(), "Pseudo(7)");
  EXPECT_EQ((TableDataType{cols, true, false}).debug(),
            "TableDataType { cols: IntMap([None, Some(Null NULL)]), is_empty: Some(true), null_row: false }");
  EXPECT_EQ((ProgramRow{0, "Init", 0, 12, 0, {}}).text(), "(0, \"Init\", 0, 12, 0, [])");
}

}  // namespace
}  // namespace vorn::sqlite::explain
