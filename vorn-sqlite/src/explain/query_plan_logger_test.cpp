/*
 * Checks the logger's output text, mostly by running the whole analysis over small hand-written
 * programs and capturing the trace record it emits. Two tests drive a QueryPlanLogger directly, to
 * show that nothing is kept with trace off and to check colours for high branch ids. The documents
 * are compared in full, so a change in spacing, order or naming in the DOT writer shows up here.
 * The last tests cover the structured event and the escaping.
 */
#include "vorn/sqlite/explain/query_plan_logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/log_capture.h"
#include "vorn/sqlite/explain/analysis.h"

namespace vorn::sqlite::explain {
namespace {

// The address of each row is the number of rows already added, so list order is program order and
// jump targets are plain indexes into the list. p4 is left empty and prints as [].
std::vector<ProgramRow> program(std::vector<std::tuple<const char*, std::int64_t, std::int64_t, std::int64_t>> rows) {
  std::vector<ProgramRow> out;
  for (auto [op, p1, p2, p3] : rows) out.push_back({static_cast<std::int64_t>(out.size()), op, p1, p2, p3, {}});
  return out;
}

// The trace records of analysing `prog` as `sql`, with trace on for "vorn::explain" only.
std::vector<std::string> records_of(std::string_view sql, const std::vector<ProgramRow>& prog) {
  // The capture is limited to the explain target, so trace records from other targets do not
  // disturb the counts the tests rely on.
  auto logger = std::make_shared<log::CaptureLogger>(log::LevelFilter::Trace, std::string(kExplainTarget));
  log::ScopedLogger scope(logger, log::LevelFilter::Trace);
  // The records are read right after this returns, so the message has to be emitted before
  // analyse() ends.
  EXPECT_TRUE(analyse(sql, prog, {}));
  std::vector<std::string> out;
  for (const auto& r : logger->records()) {
    EXPECT_EQ(r.level, log::Level::Trace);
    EXPECT_EQ(r.target, kExplainTarget);
    out.push_back(r.text);
  }
  return out;
}

// The DOT document of a record: between "program:\n" and the closing block.
std::string document(const std::string& record) {
  auto start = record.find("; program:\n");
  // The last blank line is the separator in front of the quoted SQL. Line breaks inside that
  // quoted part are escaped and cannot match. The document keeps its own final line break.
  auto end = record.rfind("\n\n");
  if (start == std::string::npos || end == std::string::npos) return "no document in: " + record;
  // 11 is the length of "; program:\n", with the line break counted as one character.
  start += 11;
  return record.substr(start, end - start);
}

TEST(QueryPlanLogger, NothingIsRecordedOrEmittedWithTraceOff) {
  // Debug is one level too coarse for the Trace records the logger writes.
  auto logger = std::make_shared<log::CaptureLogger>(log::LevelFilter::Debug);
  log::ScopedLogger scope(logger, log::LevelFilter::Debug);
  auto prog = program({{"Integer", 1, 1, 0}, {"Eq", 0, 3, 0}, {"ResultRow", 1, 1, 0}, {"Halt", 0, 0, 0}});
  {
    // The inner block makes the destructor run while the capture logger is still installed, so the
    // check for no records covers emitting as well as recording.
    QueryPlanLogger plan("SELECT 1", prog);
    QueryState s;
    plan.add_operation(0, s);
    plan.add_branch(s, BranchParent{0, 0});
    plan.add_unknown_operation(2);
    plan.add_result(s, BranchResult::of(BranchResult::Kind::Halt));
    EXPECT_TRUE(plan.empty());
  }
  EXPECT_TRUE(analyse("SELECT 1", prog, {}));
  EXPECT_TRUE(logger->records().empty());
}

TEST(QueryPlanLogger, ShortSqlIsItsOwnSummaryAndLongerSqlIsQuotedAfterTheDocument) {
  auto prog = program({{"Halt", 0, 0, 0}});
  // Four words are short enough to be their own summary, so there is no ellipsis and the trailing
  // block is an empty quoted string.
  auto short_sql = records_of("SELECT 1 FROM t", prog);
  ASSERT_EQ(short_sql.size(), 1u);
  EXPECT_TRUE(short_sql[0].starts_with("SELECT 1 FROM t; program:\ndigraph {\n")) << short_sql[0];
  EXPECT_TRUE(short_sql[0].ends_with("};\n}\n\n\n\"\"")) << short_sql[0];

  auto long_sql = records_of("SELECT \"a\"\nFROM t WHERE x", prog);
  ASSERT_EQ(long_sql.size(), 1u);
  // The summary takes the first four words joined by single spaces, so the line break before FROM
  // becomes a space.
  EXPECT_TRUE(long_sql[0].starts_with("SELECT \"a\" FROM t \u2026; program:\ndigraph {\n")) << long_sql[0];
  // The full SQL comes back quoted, with its original line break and double quotes escaped, so the
  // record stays readable as one string.
  EXPECT_TRUE(long_sql[0].ends_with("};\n}\n\n\n\"\\n\\nSELECT \\\"a\\\"\\nFROM t WHERE x\\n\"")) << long_sql[0];
}

TEST(QueryPlanLogger, StraightBranchDocument) {
  // Goto jumps to row 1 and Halt ends the branch, so row 2 is never reached. It still gets a
  // cluster, with only the invisible node and the link i1->i2.
  auto recs = records_of("SELECT 1", program({{"Goto", 0, 1, 0}, {"Halt", 0, 0, 0}, {"Noop", 0, 0, 0}}));
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(document(recs[0]),
            "digraph {\n"
            "subgraph operations {\n"
            "style=\"rounded\";\n"
            "node [shape=\"point\"];\n"
            "subgraph cluster_0 { label=\"(0, 'Goto', 0, 1, 0, [])\";\n"
            "i0[style=invis];\"b0p0\"[tooltip=\"next:1\"];}\n"
            "subgraph cluster_1 { label=\"(1, 'Halt', 0, 0, 0, [])\";\n"
            "i1[style=invis];\"b0p1\";}\n"
            "subgraph cluster_2 { label=\"(2, 'Noop', 0, 0, 0, [])\";\n"
            "i2[style=invis];i1->i2[style=invis];}\n"
            "};\n"
            "subgraph branches {\n"
            "subgraph b0{edge [colorscheme=x11 color=blue1];\"b0p0\" -> \"b0p1\";\"b0p1\" ->\"Halt\"; \"Halt\" [shape=box];};\n"
            "};\n"
            "}\n");
}

// The fork at row 1 starts branch 1, and the forks at rows 2 and 3 start branches 2 and 3. Falling
// through IsNull leaves r1 NOT NULL, while the jump resets it to unknown nullability, so both
// successors of b0p1 get a box. Branches 2 and 3 record no step of their own and appear only as
// dotted edges from their parent step.
TEST(QueryPlanLogger, ForksWithChangedStateAreJoinedNodesAndDuplicatesDottedEdges) {
  // Row 1 forks with r1 reset (a changed state) to row 5; the forks of rows 2 and 3, and the
  // branch itself, reach row 5 while that fork waits there, and are merged into it (dotted
  // edges); row 4 is not modelled.
  auto recs = records_of("SELECT", program({{"Null", 0, 1, 0},
                                             {"IsNull", 1, 5, 0},
                                             {"Eq", 0, 5, 0},
                                             {"Eq", 0, 5, 0},
                                             {"Frobnicate", 0, 0, 0},
                                             {"Halt", 0, 0, 0}}));
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(document(recs[0]),
            "digraph {\n"
            "subgraph operations {\n"
            "style=\"rounded\";\n"
            "node [shape=\"point\"];\n"
            "subgraph cluster_0 { label=\"(0, 'Null', 0, 1, 0, [])\";\n"
            "i0[style=invis];subgraph \"cluster_i0s0\" {\n"
            "label=\"r[1]=Some(Single(Null NULL))\"\n"
            "\"b0p0\"[tooltip=\"next:1\"];}\n"
            "}\n"
            "subgraph cluster_1 { label=\"(1, 'IsNull', 1, 5, 0, [])\";\n"
            "i1[style=invis];\"b0p1\";subgraph \"cluster_i1s0\" {\n"
            "label=\"r[1]=Some(Single(Null NOT NULL))\"\n"
            "\"b0p1\"[tooltip=\"next:2\"];}\n"
            "subgraph \"cluster_i1s1\" {\n"
            "label=\"r[1]=Some(Single(Null NULL?))\"\n"
            "\"b0p1_b1p0\"[tooltip=\"next:5\"];}\n"
            "}\n"
            "subgraph cluster_2 { label=\"(2, 'Eq', 0, 5, 0, [])\";\n"
            "i2[style=invis];\"b0p2\";\"b0p2\"[tooltip=\"next:3\"];}\n"
            "subgraph cluster_3 { label=\"(3, 'Eq', 0, 5, 0, [])\";\n"
            "i3[style=invis];\"b0p3\";\"b0p3\"[tooltip=\"next:4\"];}\n"
            "subgraph cluster_4 { label=\"(4, 'Frobnicate', 0, 0, 0, [])\" style=dashed;\n"
            "i4[style=invis];\"b0p4\";}\n"
            "subgraph cluster_5 { label=\"(5, 'Halt', 0, 0, 0, [])\";\n"
            "i5[style=invis];\"b1p0\";}\n"
            "};\n"
            "subgraph branches {\n"
            "subgraph b0{edge [colorscheme=x11 color=blue1];\"b0p0\" -> \"b0p1\";\"b0p1\" -> \"b0p2\";\"b0p2\" -> "
            "\"b0p3\";\"b0p3\" -> \"b0p4\";\"b0p4\"->\"b1p0\" [style=dotted]};\n"
            "subgraph b1{edge [colorscheme=x11 color=red1];\"b0p1\" -> \"b0p1_b1p0\" -> \"b1p0\"\n"
            "\"b1p0\" ->\"Halt\"; \"Halt\" [shape=box];};\n"
            "subgraph b2{edge [colorscheme=x11 color=cyan1];\"b0p2\"->\"b1p0\" [style=dotted]};\n"
            "subgraph b3{edge [colorscheme=x11 color=yellow1];\"b0p3\"->\"b1p0\" [style=dotted]};\n"
            "};\n"
            "}\n");
}

TEST(QueryPlanLogger, BranchColoursRepeatEveryFortyEightIds) {
  auto logger = std::make_shared<log::CaptureLogger>(log::LevelFilter::Trace, std::string(kExplainTarget));
  log::ScopedLogger scope(logger, log::LevelFilter::Trace);
  std::vector<ProgramRow> prog;
  // The program is declared before the logger and so is still alive when the logger's destructor
  // draws the document again.
  QueryPlanLogger plan("SELECT", prog);
  QueryState s;
  s.branch_id = 48;
  // One outcome on branch 48 makes the document run from branch 0 to 48. No step is recorded, so
  // the outcome itself is not drawn.
  plan.add_result(s, BranchResult::of(BranchResult::Kind::GasLimit));
  std::string dot = plan.dot();
  // For id 47, 47 % 12 = 11 picks pink and 47 / 12 = 3 picks the suffix 2. At 48 both indexes
  // return to 0, giving blue1 again.
  for (auto [id, colour] : std::vector<std::pair<int, const char*>>{
           {0, "blue1"}, {11, "pink1"}, {12, "blue4"}, {25, "red3"}, {47, "pink2"}, {48, "blue1"}})
    EXPECT_NE(dot.find(fmt::format("subgraph b{}{{edge [colorscheme=x11 color={}];", id, colour)), std::string::npos)
        << id;
  // Branches without records hold only their colour.
  EXPECT_NE(dot.find("subgraph b7{edge [colorscheme=x11 color=purple1];};\n"), std::string::npos);
}

TEST(QueryPlanLogger, AStructuredCollectorGetsOneEventWithTheMessage) {
  log::IsolatedFacades isolated;
  // This path uses a structured collector where the other tests capture text records; the level
  // and target must be the same in both.
  auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace, std::string(kExplainTarget));
  trace::DefaultGuard guard(collector);
  auto prog = program({{"Halt", 0, 0, 0}});
  EXPECT_TRUE(analyse("SELECT 1", prog, {}));
  auto events = collector->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Trace);
  EXPECT_EQ(events[0].target, kExplainTarget);
  // The whole document travels in the single message field, so a collector needs no knowledge of
  // other fields to show it.
  ASSERT_EQ(events[0].fields.size(), 1u);
  EXPECT_EQ(events[0].fields[0].first, "message");
  const auto* text = std::get_if<trace::MessageValue>(&events[0].fields[0].second);
  // ASSERT stops the test here if the field holds another kind of value; the next line would
  // otherwise dereference null.
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->text.starts_with("SELECT 1; program:\ndigraph {")) << text->text;
}

TEST(QueryPlanLogger, DotEscaping) {
  // The single quote passes through unchanged, so the double quote before c and the one already
  // before e look alike in the result.
  EXPECT_EQ(dot_escape_string("a\\b\"c\nd'e"), "a\\\\b'c\\nd'e");
  EXPECT_EQ(dot_escape_string(""), "");
}

}  // namespace
}  // namespace vorn::sqlite::explain
