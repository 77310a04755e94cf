// Result types of built-in functions and aggregates, through the analysis of small programs.

#include "explain/functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/explain_program.h"

namespace vorn::sqlite::explain {
namespace {

using testing::Op;
using Cols = std::vector<std::string>;

TEST(ExplainFunctions, NamesAndArgumentCountsOfP4) {
  struct Case {
    std::string_view p4, name;
    std::optional<int> arguments;
  };
  for (const Case& c : {Case{"abs(1)", "abs", 1}, Case{"min(-1)", "min", -1}, Case{"random(0)", "random", 0},
                        Case{"frobnicate", "frobnicate", std::nullopt}, Case{"abs(1", "abs(1", std::nullopt},
                        Case{"abs(x)", "abs(x)", std::nullopt}, Case{"", "", std::nullopt}}) {
    FunctionName got = parse_function_name(c.p4);
    EXPECT_EQ(got.name, c.name) << c.p4;
    EXPECT_EQ(got.arguments, c.arguments) << c.p4;
  }
}

// r2 holds a NOT NULL integer, r3 a nullable text, r4 an unknown value; the function's result
// goes to r1.
Cols scalar(const char* p4, std::int64_t first) {
  return testing::analysed({{"Integer", 7, 2}, {"String8", 0, 3}, {"Null", 0, 5}, {"Concat", 5, 3, 3},
                            {"Function", 0, first, 1, p4}, {"ResultRow", 1, 1}, {"Halt"}});
}

TEST(ExplainFunctions, ScalarFunctionsHaveTheirDocumentedTypes) {
  struct Case {
    const char* p4;
    std::int64_t first;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"abs(1)", 2, "Integer NOT NULL"},  // no built in mapping for type NULL was the fault
      {"abs(1)", 3, "Float NULL"},
      {"abs(1)", 4, "Null NULL?"},
      {"length(1)", 2, "Integer NOT NULL"},
      {"length(1)", 4, "Integer NULL?"},
      {"upper(1)", 3, "Text NULL"},
      {"instr(2)", 2, "Integer NULL"},  // its second argument r3 may be NULL
      {"nullif(2)", 2, "Integer NULL"},
      {"typeof(1)", 3, "Text NOT NULL"},
      {"substr(2)", 2, "Text NULL"},
      {"round(1)", 2, "Float NOT NULL"},
      {"max(-1)", 3, "Text NULL"},  // NULL in the first of any number of arguments
      {"max(-1)", 2, "Integer NULL?"},
      {"printf(-1)", 2, "Text NOT NULL"},
      {"frobnicate(1)", 2, "Null NULL?"},
  };
  for (const Case& c : cases) EXPECT_EQ(scalar(c.p4, c.first), Cols{c.want}) << c.p4 << " of r" << c.first;
}

// One aggregate over a table that may have no row: its accumulator r1 starts NULL, and a step
// adds r2, a NOT NULL integer.
Cols aggregate(const char* p4) {
  return testing::analysed({{"Null", 0, 1}, {"Integer", 7, 2}, {"Eq", 0, 5}, {"AggStep", 0, 2, 1, p4},
                            {"Goto", 0, 5}, {"AggFinal", 1, 1, 0, p4}, {"ResultRow", 1, 1}, {"Halt"}});
}

TEST(ExplainFunctions, AggregatesHaveTheirResultTypesAlsoOverNoRow) {
  struct Case {
    const char* p4;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"avg(1)", "Float NULL"},           // was the argument's type, INTEGER
      {"total(1)", "Float NOT NULL"},
      {"group_concat(1)", "Text NULL"},   // was INTEGER
      {"group_concat(2)", "Text NULL"},
      {"string_agg(2)", "Text NULL"},
      {"count(1)", "Integer NOT NULL"},
      {"sum(1)", "Integer NULL"},
      {"min(1)", "Integer NULL"},
      {"json_group_array(1)", "Text NOT NULL"},
      {"frobnicate(1)", "Null NULL?"},
  };
  for (const Case& c : cases) EXPECT_EQ(aggregate(c.p4), Cols{c.want}) << c.p4;
}

TEST(ExplainFunctions, TheValueOfAWindowMayBeNullUnlessItCounts) {
  for (auto [p4, want] : {std::pair{"sum(1)", "Integer NULL"}, std::pair{"count(1)", "Integer NOT NULL"},
                          std::pair{"row_number(0)", "Integer NOT NULL"}, std::pair{"lag(1)", "Integer NULL"}}) {
    Cols got = testing::analysed({{"Null", 0, 1}, {"Integer", 7, 2}, {"AggStep", 0, 2, 1, p4},
                                  {"AggValue", 1, 1, 3, p4}, {"ResultRow", 3, 1}, {"Halt"}});
    EXPECT_EQ(got, Cols{want}) << p4;
  }
}

}  // namespace
}  // namespace vorn::sqlite::explain
