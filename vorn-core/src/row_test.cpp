/*
 * Checks how rows are decoded into values and tuples, using an in-memory row instead of a
 * database. `row_of` builds the cells, `ColumnIndex` turns a position into a checked index, and
 * `from_row` and `try_get` read through `try_get_raw`. Two counters show work that results alone
 * would hide: `raw_reads` counts column reads and `Int::calls` counts decoder runs.
 */
#include "vorn/core/row.h"

#include <gtest/gtest.h>

#include "testing/fake_db.h"

namespace vorn::testing {
namespace {

// A row of the fake database that counts its raw reads.
struct FakeRow {
  using Database = FakeDb;
  std::vector<FakeColumn> cols;
  std::vector<FakeValueRef> values;
  // Mutable because `try_get_raw` is const; it is raised before the index is checked, so failed
  // lookups count too.
  mutable int raw_reads = 0;

  const std::vector<FakeColumn>& columns() const { return cols; }
  template <class I>
  Result<FakeValueRef> try_get_raw(const I& index) const {
    ++raw_reads;
    std::size_t i = VORN_TRY((ColumnIndex<I, FakeRow>::index(index, *this)));
    return values[i];
  }
};

FakeRow row_of(std::vector<std::pair<FakeTypeInfo, std::optional<std::string>>> cells) {
  FakeRow row;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    row.cols.push_back(FakeColumn{i, "c" + std::to_string(i), cells[i].first});
    row.values.push_back(FakeValueRef{cells[i].second, cells[i].first});
  }
  return row;
}

}  // namespace
}  // namespace vorn::testing

namespace vorn {
// Has to sit in namespace `vorn` beside the primary template, and before the tests that
// instantiate `try_get_raw` with this index type.
template <>
struct ColumnIndex<std::size_t, testing::FakeRow> {
  static Result<std::size_t> index(std::size_t i, const testing::FakeRow& row) {
    return column_position(i, row.cols.size());
  }
};
}  // namespace vorn

namespace vorn::testing {
namespace {

using Triple = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

// Column 1 holds "x", so the reads are columns 0 and 1; a count of 3 would mean decoding went on
// after the failure.
TEST(FromRow, StopsAtTheFirstFailingColumn) {
  FakeRow row = row_of({{fake_type("INTEGER"), "1"}, {fake_type("INTEGER"), "x"}, {fake_type("INTEGER"), "3"}});
  auto mapped = from_row<Triple>(row);
  ASSERT_FALSE(mapped);
  EXPECT_EQ(mapped.error().display(), "error occurred while decoding column 1: invalid digit found in string");
  EXPECT_EQ(row.raw_reads, 2);
}

TEST(FromRow, IgnoresColumnsPastTheTuple) {
  FakeRow row = row_of({{fake_type("INTEGER"), "1"}, {fake_type("INTEGER"), "2"}, {fake_type("INTEGER"), "3"},
                        {fake_type("TEXT"), "extra"}});
  EXPECT_EQ(*from_row<Triple>(row), Triple(1, 2, 3));
  EXPECT_EQ(row.raw_reads, 3);
}

TEST(TryGet, NullValuesAndNullTypesSkipTheCompatibilityCheck) {
  FakeRow row = row_of({{fake_type("TEXT"), std::nullopt}, {fake_null_type(), "5"}, {fake_type("TEXT"), "5"}});
  using Int = Decode<std::int64_t, FakeDb>;
  // The counter is shared by the whole process, so the test compares differences. The NULL read as
  // a plain integer and the "5" of null type make two calls; the optional answers NULL without
  // calling the integer decoder.
  int before = Int::calls;
  // NULL of an incompatible type: the decoder decides.
  EXPECT_EQ(try_get<std::int64_t>(row, std::size_t{0}).error().display(),
            "error occurred while decoding column 0: cannot parse integer from empty string");
  EXPECT_EQ(*try_get<std::optional<std::int64_t>>(row, std::size_t{0}), std::nullopt);
  EXPECT_EQ(*try_get<std::int64_t>(row, std::size_t{1}), 5);
  EXPECT_EQ(Int::calls, before + 2);
  // A present value of an incompatible type never reaches the decoder.
  EXPECT_EQ(try_get<std::int64_t>(row, std::size_t{2}).error().display(),
            "error occurred while decoding column 2: mismatched types; Rust type `i64` (as SQL type `INTEGER`) is not "
            "compatible with SQL type `TEXT`");
  EXPECT_EQ(Int::calls, before + 2);
}

// With unsigned sizes, a bound computed as length minus one would wrap to a huge number for an
// empty row and let index 0 through.
TEST(TryGet, IndexPastTheEndIsNotWrapped) {
  FakeRow empty;
  auto r = try_get<std::int64_t>(empty, std::size_t{0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "column index out of bounds: the len is 0, but the index is 0");
}

}  // namespace
}  // namespace vorn::testing
