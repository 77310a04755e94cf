/*
 * Builds rows without a server: values are encoded as a data-row body, decoded by the real decoder
 * and paired with hand-made metadata. The tests then read them raw, as typed values through
 * `try_get`, and as tuples through `from_row`. Much of the checking concerns which error wins and
 * whether it is wrapped with the column index.
 */
#include "vorn/postgres/row.h"

#include <gtest/gtest.h>

#include "vorn/postgres/types.h"

namespace vorn::postgres {
namespace {

using Tag = PgType::Tag;
using ByteVec = std::vector<std::uint8_t>;

// A data-row body: per value its bytes, or none for NULL.
DataRow data_row(const std::vector<std::optional<std::string>>& values) {
  // The value count comes first as 16 bits, high byte first: two values give the bytes 0, 2.
  ByteVec body{static_cast<std::uint8_t>(values.size() >> 8), static_cast<std::uint8_t>(values.size())};
  for (const auto& v : values) {
    // NULL is sent as length -1, all bits set, with no bytes after it. An empty string has length
    // 0, which keeps the two apart.
    std::uint32_t len = v ? static_cast<std::uint32_t>(v->size()) : 0xFFFFFFFFu;
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(len >> shift));
    if (v) body.insert(body.end(), v->begin(), v->end());
  }
  auto row = DataRow::decode_body(Bytes(std::move(body)));
  if (!row) throw std::runtime_error(row.error().display());
  return std::move(row).value();
}

// Columns are named c0, c1 and so on, but `column_index` is left at its default, so these rows are
// meant to be read by position.
std::shared_ptr<const PgStatementMetadata> metadata(std::vector<PgTypeInfo> types) {
  auto m = std::make_shared<PgStatementMetadata>();
  for (std::size_t i = 0; i < types.size(); ++i) m->columns.emplace_back(i, UStr(fmt::format("c{}", i)), types[i]);
  return m;
}

// The number of types and of values may differ; the test for short data rows depends on that.
PgRow text_row(std::vector<PgTypeInfo> types, const std::vector<std::optional<std::string>>& values) {
  return PgRow(data_row(values), PgValueFormat::Text, metadata(std::move(types)));
}

TEST(PgRow, RawValuesByPosition) {
  PgRow row = text_row({Tag::Int4, Tag::Text}, {"1", "two"});
  EXPECT_EQ(row.len(), 2u);
  auto second = row.try_get_raw(std::size_t{1});
  ASSERT_TRUE(second);
  EXPECT_EQ(*second->as_str(), "two");
  EXPECT_EQ(second->type_info().pg_type().tag(), Tag::Text);
  EXPECT_EQ(second->format(), PgValueFormat::Text);
  // Index 2 is the first one past the end of a two-column row.
  auto out = row.try_get_raw(std::size_t{2});
  ASSERT_FALSE(out);
  const auto* bounds = out.error().as<Error::ColumnIndexOutOfBounds>();
  ASSERT_NE(bounds, nullptr);
  EXPECT_EQ(bounds->index, 2u);
  EXPECT_EQ(bounds->len, 2u);
  EXPECT_EQ(out.error().display(), "column index out of bounds: the len is 2, but the index is 2");
}

TEST(PgRow, DefaultMetadataHasNoColumns) {
  PgStatementMetadata empty;
  // Even default metadata has an index map, empty rather than null.
  ASSERT_NE(empty.column_index, nullptr);
  EXPECT_TRUE(empty.column_index->empty());
  PgRow row(data_row({}), PgValueFormat::Binary, std::make_shared<const PgStatementMetadata>());
  EXPECT_EQ(row.len(), 0u);
  auto r = row.try_get_raw(std::size_t{0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().as<Error::ColumnIndexOutOfBounds>()->len, 0u);
}

TEST(PgRow, NullAndEmptyValues) {
  PgRow row = text_row({Tag::Text, Tag::Text}, {std::nullopt, ""});
  PgValueRef null = *row.try_get_raw(std::size_t{0});
  EXPECT_TRUE(null.is_null());
  // A NULL still knows the type of its column.
  EXPECT_EQ(null.type_info().pg_type().tag(), Tag::Text);
  EXPECT_EQ(null.as_bytes().error().display(), "unexpected null; try decoding as an `Option`");
  EXPECT_EQ(null.as_str().error().display(), "unexpected null; try decoding as an `Option`");
  PgValueRef empty = *row.try_get_raw(std::size_t{1});
  EXPECT_FALSE(empty.is_null());
  EXPECT_TRUE(empty.as_bytes()->empty());
  EXPECT_EQ(*empty.as_str(), "");
  EXPECT_NE(PgValueFormat::Text, PgValueFormat::Binary);
}

// A faulty server may send fewer values than its row description announced.
TEST(PgRow, DataRowWithFewerValuesThanColumnsIsAnOrderlyError) {
  PgRow row = text_row({Tag::Text, Tag::Text, Tag::Text}, {"a"});
  EXPECT_EQ(*row.try_get<std::string>(std::size_t{0}), "a");
  // Both indexes are valid for the three columns, so the bounds check passes and the missing value
  // is found only when the data row is consulted.
  for (std::size_t i : {1u, 2u}) {
    auto raw = row.try_get_raw(i);
    ASSERT_FALSE(raw);
    ASSERT_NE(raw.error().as<Error::Protocol>(), nullptr);
    EXPECT_EQ(raw.error().as<Error::Protocol>()->text,
              "data row carries 1 values, but the statement has 3 columns (vorn_postgres::row:17)");
    auto typed = row.try_get<std::string>(i);
    ASSERT_FALSE(typed);
    // The typed read hands the protocol error on unchanged instead of wrapping it as a column
    // decode error.
    EXPECT_EQ(typed.error().kind(), Error::Kind::Protocol);
  }
}

TEST(PgRowTryGet, CompatibilityThenDecoder) {
  // Each column sets up one case: 0 a type mismatch, 1 a NULL, 2 text that is no boolean, 3 a
  // mismatch behind an optional.
  PgRow row = text_row({Tag::Int4, Tag::Int4, Tag::Bool, Tag::Text}, {"1", std::nullopt, "x", "t"});
  // An incompatible column type is reported without asking the decoder.
  auto mismatch = row.try_get<std::string>(std::size_t{0});
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().display(),
            "error occurred while decoding column 0: mismatched types; Rust type `alloc::string::String` (as SQL "
            "type `TEXT`) is not compatible with SQL type `INT4`");
  // A NULL skips the compatibility check (column 1 is INT4): the optional decoder gives none, the
  // plain one the unexpected-null error.
  auto optional = row.try_get<std::optional<bool>>(std::size_t{1});
  ASSERT_TRUE(optional) << optional.error().display();
  EXPECT_EQ(*optional, std::nullopt);
  auto plain = row.try_get<std::string>(std::size_t{1});
  ASSERT_FALSE(plain);
  ASSERT_NE(plain.error().as<Error::ColumnDecode>(), nullptr);
  EXPECT_EQ(plain.error().display(),
            "error occurred while decoding column 1: unexpected null; try decoding as an `Option`");
  // A decoder error carries the index.
  EXPECT_EQ(row.try_get<bool>(std::size_t{2}).error().display(),
            "error occurred while decoding column 2: unexpected value \"x\" for boolean");
  // A present value of an incompatible type is a mismatch also for the optional type.
  EXPECT_EQ(row.try_get<std::optional<bool>>(std::size_t{3}).error().display(),
            "error occurred while decoding column 3: mismatched types; Rust type `core::option::Option<bool>` (as "
            "SQL type `BOOL`) is not compatible with SQL type `TEXT`");
  // An out-of-range index is not wrapped.
  EXPECT_EQ(row.try_get<bool>(std::size_t{9}).error().kind(), Error::Kind::ColumnIndexOutOfBounds);
}

TEST(PgRowFromRow, TuplesReadInOrderAndStopAtTheFirstError) {
  // `\101` is the text form of a "CHAR" byte as an octal escape: 1*64 + 0*8 + 1 = 65. The fourth
  // column is not part of the tuples and is left unread.
  PgRow row = text_row({Tag::Text, Tag::Char, Tag::Oid, Tag::Bool}, {"name", "\\101", "26", "t"});
  auto all = from_row<std::tuple<std::string, std::int8_t, Oid>>(row);
  ASSERT_TRUE(all) << all.error().display();
  EXPECT_EQ(*all, std::make_tuple(std::string("name"), std::int8_t{65}, Oid(26)));
  // Columns 1 and 2 both have the wrong type for this tuple, and the error names column 1, the
  // first one read.
  auto failing = from_row<std::tuple<std::string, Oid, std::int8_t>>(row);
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().display(),
            "error occurred while decoding column 1: mismatched types; Rust type `vorn_postgres::types::oid::Oid` (as "
            "SQL type `OID`) is not compatible with SQL type `\"CHAR\"`");
}

}  // namespace
}  // namespace vorn::postgres
