#include "vorn/sqlite/value.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "vorn/core/bug.h"
#include "vorn/core/io_error.h"
#include "vorn/core/utf8.h"

namespace vorn::sqlite {

ValueHandle::~ValueHandle() {
  if (owned_ && value_ != nullptr) sqlite3_value_free(value_);
}

std::optional<SqliteTypeInfo> ValueHandle::type_info_opt() const {
  int code = sqlite3_value_type(value_);
  if (code < SQLITE_INTEGER || code >= SQLITE_NULL) return std::nullopt;
  return SqliteTypeInfo(data_type_from_code(code));
}

SqliteTypeInfo ValueHandle::type_info() const { return type_info_opt().value_or(declared_type_); }
bool ValueHandle::is_null() const { return sqlite3_value_type(value_) == SQLITE_NULL; }
std::int64_t ValueHandle::int64() const { return sqlite3_value_int64(value_); }

std::span<const std::uint8_t> ValueHandle::blob() const {
  int n = sqlite3_value_bytes(value_);
  if (n < 0) panic(fmt::format("sqlite3_value_bytes() returned value out of range for usize: {}", n));
  if (n == 0) return {};
  const void* p = sqlite3_value_blob(value_);
  if (p == nullptr) panic("assertion failed: !ptr.is_null()");
  return {static_cast<const std::uint8_t*>(p), static_cast<std::size_t>(n)};
}

Expected<std::string_view, BoxDynError> ValueHandle::text() const {
  auto valid = validate_utf8(blob());
  if (!valid) return unexpected(BoxDynError(valid.error()));
  return *valid;
}

Result<SqliteValue> SqliteValue::create(sqlite3_value* value, SqliteTypeInfo column_type) {
  if (value == nullptr) return unexpected(Error::protocol("assertion failed: !value.is_null()"));
  sqlite3_value* dup = sqlite3_value_dup(value);
  if (dup == nullptr) {
    return unexpected(Error(IoError::custom(IoErrorKind::OutOfMemory,
                                            BoxDynError("SQLite is unable to allocate memory to copy a value"))));
  }
  return SqliteValue(std::make_shared<const ValueHandle>(ValueHandle::new_owned(dup, column_type)));
}

Result<SqliteRow> SqliteRow::current(const StatementHandle& statement, std::shared_ptr<const ColumnList> columns,
                                     std::shared_ptr<const ColumnNames> column_index) {
  std::size_t n = statement.column_count();
  if (columns->size() < n) bug("a row has more values than its statement has columns");
  std::vector<SqliteValue> values;
  values.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    values.push_back(VORN_TRY(SqliteValue::create(statement.column_value(i), (*columns)[i].type_info())));
  }
  return SqliteRow(std::move(values), std::move(columns), std::move(column_index));
}

}  // namespace vorn::sqlite
