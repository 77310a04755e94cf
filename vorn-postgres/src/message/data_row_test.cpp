#include "vorn/postgres/message/data_row.h"

#include <gtest/gtest.h>

#include "vorn/core/bug.h"

namespace vorn::postgres {
namespace {

using ByteVec = std::vector<std::uint8_t>;

Result<DataRow> decode(ByteVec body) { return DataRow::decode_body(Bytes(std::move(body))); }

ByteVec value_of(const DataRow& row, std::size_t i) {
  std::optional<ByteSpan> v = row.get(i);
  if (!v) ADD_FAILURE() << "value " << i << " is NULL";
  return v ? ByteVec(v->begin(), v->end()) : ByteVec{};
}

TEST(DataRow, NullThenValue) {
  auto row = decode({0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02, 0x41, 0x42});
  ASSERT_TRUE(row) << row.error().display();
  ASSERT_EQ(row->len(), 2u);
  EXPECT_FALSE(row->get(0).has_value());
  EXPECT_EQ(value_of(*row, 1), (ByteVec{0x41, 0x42}));
  EXPECT_EQ(row->value_ranges()[1]->start, 10u);
  EXPECT_EQ(row->value_ranges()[1]->end, 12u);
}

TEST(DataRow, AnyNegativeLengthIsNullAndZeroIsEmpty) {
  auto row = decode({0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x99});
  ASSERT_TRUE(row) << row.error().display();
  EXPECT_FALSE(row->get(0).has_value());
  ASSERT_TRUE(row->get(1).has_value());
  EXPECT_TRUE(row->get(1)->empty());
}

TEST(DataRow, EmptyRowAndTrailingBytes) {
  auto row = decode({0x00, 0x00, 0x01, 0x02});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->len(), 0u);
}

TEST(DataRow, ValuesShareTheBody) {
  Bytes body(ByteVec{0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x7A});
  auto row = DataRow::decode_body(body);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->get(0)->data(), body.data() + 6);
}

TEST(DataRow, MalformedBodiesFail) {
  struct Case {
    ByteVec body;
    std::string text;
  };
  const Case cases[] = {
      {{0x00}, "expected at least 2 bytes, got 1 (vorn_postgres::message::data_row:33)"},
      {{0x00, 0x01, 0x00, 0x00}, "expected 4 bytes at offset 2, got 2 (vorn_postgres::message::data_row:51)"},
      {{0x00, 0x02, 0x00, 0x00, 0x00, 0x00}, "expected 4 bytes at offset 6, got 0 (vorn_postgres::message::data_row:51)"},
      {{0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x41},
       "value at offset 6 with length 5 ends past the data row of 7 bytes (vorn_postgres::message::data_row:72)"},
      {{0x00, 0x01, 0x7F, 0xFF, 0xFF, 0xFF},
       "value at offset 6 with length 2147483647 ends past the data row of 6 bytes "
       "(vorn_postgres::message::data_row:72)"},
  };
  for (const Case& c : cases) {
    auto row = decode(c.body);
    ASSERT_FALSE(row) << c.text;
    const auto* protocol = row.error().as<Error::Protocol>();
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(protocol->text, c.text);
  }
}

TEST(DataRow, GetPastTheValuesIsAnInternalBugNotARead) {
  auto row = decode({0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x7A});
  ASSERT_TRUE(row);
  EXPECT_THROW((void)row->get(1), InternalBug);
}

}  // namespace
}  // namespace vorn::postgres
