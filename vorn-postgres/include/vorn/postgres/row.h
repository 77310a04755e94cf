#pragma once
// PgRow: one result row, holding its data-row message, the format of its values and a share of
// its statement's metadata, whose columns are the row's columns. Values are read by position
// (PgValueRef views borrow the row) or typed through vorn::try_get. Reads never change the row.

#include <cstddef>
#include <memory>
#include <span>

#include "vorn/core/database.h"
#include "vorn/core/error.h"
#include "vorn/core/row.h"
#include "vorn/postgres/column.h"
#include "vorn/postgres/message/data_row.h"
#include "vorn/postgres/statement.h"
#include "vorn/postgres/value.h"

namespace vorn::postgres {

class PgRow {
 public:
  using Database = Postgres;

  // REQUIRES: `metadata` is not null.
  PgRow(DataRow data_row, PgValueFormat format, std::shared_ptr<const PgStatementMetadata> metadata);

  std::span<const PgColumn> columns() const { return metadata_->columns; }
  std::size_t len() const { return metadata_->columns.size(); }
  PgValueFormat format() const { return format_; }
  const DataRow& data_row() const { return data_row_; }
  const std::shared_ptr<const PgStatementMetadata>& metadata() const { return metadata_; }

  // The value at the designated column; the index's error unchanged. A row that carries fewer
  // values than the statement has columns gives Error::Protocol.
  template <class I>
    requires ColumnIndexOf<I, PgRow>
  Result<PgValueRef> try_get_raw(const I& index) const {
    std::size_t position = VORN_TRY(ColumnIndex<I, PgRow>::index(index, *this));
    return value_at(position);
  }

  template <class T, class I>
  Result<T> try_get(const I& index) const {
    return vorn::try_get<T>(*this, index);
  }

 private:
  // REQUIRES: position < len().
  Result<PgValueRef> value_at(std::size_t position) const;

  DataRow data_row_;
  PgValueFormat format_;
  std::shared_ptr<const PgStatementMetadata> metadata_;
};

}  // namespace vorn::postgres

namespace vorn {

template <>
struct ColumnIndex<std::size_t, postgres::PgRow> {
  static Result<std::size_t> index(std::size_t position, const postgres::PgRow& row) {
    return column_position(position, row.len());
  }
};

}  // namespace vorn
