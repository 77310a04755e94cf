#include "vorn/postgres/message/id.h"

#include <gtest/gtest.h>

#include "testing/wire.h"
#include "vorn/postgres/io/buf_mut.h"

namespace vorn::postgres {
namespace {

using testing::wire;

TEST(StatementId, NextSkipsZeroAndKeepsUnnamed) {
  EXPECT_EQ(StatementId::numbered(1).next(), StatementId::numbered(2));
  EXPECT_EQ(StatementId::numbered(4294967295u).next(), StatementId::numbered(1));
  EXPECT_EQ(StatementId::unnamed().next(), StatementId::unnamed());
}

TEST(StatementId, NameLengthCountsPrefixDigitsAndNul) {
  const std::pair<StatementId, std::size_t> table[] = {
      {StatementId::unnamed(), 1},           {StatementId::numbered(1), 9},
      {StatementId::numbered(9), 9},         {StatementId::numbered(10), 10},
      {StatementId::numbered(4294967295u), 18},
  };
  for (auto [id, len] : table) {
    EXPECT_EQ(id.name_len(), len) << id.debug();
    std::vector<std::uint8_t> buf;
    put_statement_name(buf, id);
    EXPECT_EQ(buf.size(), len) << id.debug();
  }
}

TEST(StatementId, WireAndDisplayForms) {
  std::vector<std::uint8_t> buf;
  put_statement_name(buf, StatementId::numbered(12));
  put_portal_name(buf, PortalId::unnamed());
  put_portal_name(buf, PortalId::numbered(3));
  EXPECT_EQ(buf, wire(R"("vorn_s_12" 00 00 "vorn_p_3" 00)"));
  EXPECT_EQ(StatementId::numbered(12).display()->to_string(), "vorn_s_12");
  EXPECT_EQ(fmt::format("{}", *StatementId::numbered(4294967295u).display()), "vorn_s_4294967295");
  EXPECT_FALSE(StatementId::unnamed().display());
}

TEST(StatementId, DebugForms) {
  EXPECT_EQ(StatementId::numbered(7).debug(), "StatementId(IdInner(Some(7)))");
  EXPECT_EQ(StatementId::unnamed().debug(), "StatementId(IdInner(None))");
  EXPECT_EQ(PortalId::unnamed().inner().debug(), "IdInner(None)");
}

}  // namespace
}  // namespace vorn::postgres
