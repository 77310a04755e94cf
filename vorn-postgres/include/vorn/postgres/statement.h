#pragma once
// PgStatementMetadata: what preparing a statement yields (result columns, a name-to-position
// index, parameter types), built once by the connection and then shared, immutable, by the
// statement cache and every row of the statement; PgStatement: a prepared statement.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/ustr.h"
#include "vorn/postgres/column.h"
#include "vorn/postgres/type_info.h"

namespace vorn::postgres {

using PgColumnIndexMap = std::unordered_map<UStr, std::size_t, UStrHash, UStrEqual>;

struct PgStatementMetadata {
  std::vector<PgColumn> columns;
  std::shared_ptr<const PgColumnIndexMap> column_index = std::make_shared<const PgColumnIndexMap>();
  std::vector<PgTypeInfo> parameters;
};

class PgStatement {
 public:
  PgStatement(std::string sql, std::shared_ptr<const PgStatementMetadata> metadata)
      : sql_(std::move(sql)), metadata_(std::move(metadata)) {}

  std::string_view sql() const { return sql_; }
  const std::shared_ptr<const PgStatementMetadata>& metadata() const { return metadata_; }

 private:
  std::string sql_;
  std::shared_ptr<const PgStatementMetadata> metadata_;
};

}  // namespace vorn::postgres
