/*
 * Pairs the undecoded values of one data row with the column descriptions of its statement, which
 * are held through a shared pointer.
 */
#include "vorn/postgres/row.h"

#include <fmt/format.h>

#include "vorn/core/bug.h"

namespace vorn::postgres {

PgRow::PgRow(DataRow data_row, PgValueFormat format, std::shared_ptr<const PgStatementMetadata> metadata)
    : data_row_(std::move(data_row)), format_(format), metadata_(std::move(metadata)) {
  if (!metadata_) bug("PgRow without statement metadata");
}

// `position` must be below the number of columns, because the column is looked up first; the check
// here concerns only the values the row carries.
Result<PgValueRef> PgRow::value_at(std::size_t position) const {
  const PgColumn& column = metadata_->columns[position];
  // Only a faulty server sends fewer values than its row description announced.
  if (position >= data_row_.len())
    return unexpected(Error::protocol(
        fmt::format("data row carries {} values, but the statement has {} columns (vorn_postgres::row:17)",
                    data_row_.len(), metadata_->columns.size())));
  return PgValueRef(data_row_.get(position), column.type_info(), format_);
}

}  // namespace vorn::postgres
