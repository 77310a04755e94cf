#pragma once
// Test support: the analysis of a hand-written program, as the debug form of each merged column.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/sqlite/explain/analysis.h"

namespace vorn::sqlite::testing {

struct Op {
  const char* opcode;
  std::int64_t p1 = 0, p2 = 0, p3 = 0;
  std::string p4 = "";
};

// The columns ("Integer NOT NULL") the analysis finds for `ops`, numbered as rows 0, 1, ...
inline std::vector<std::string> analysed(const std::vector<Op>& ops) {
  std::vector<explain::ProgramRow> program;
  for (const Op& op : ops)
    program.push_back({static_cast<std::int64_t>(program.size()), op.opcode, op.p1, op.p2, op.p3,
                       std::vector<std::uint8_t>(op.p4.begin(), op.p4.end())});
  auto r = explain::analyse("SELECT", program, {});
  EXPECT_TRUE(r) << r.error().display();
  std::vector<std::string> out;
  if (!r) return out;
  for (std::size_t i = 0; i < r->types.size(); ++i)
    out.push_back(explain::ColumnType::single(r->types[i].data_type(), r->nullable[i]).debug());
  return out;
}

}  // namespace vorn::sqlite::testing
