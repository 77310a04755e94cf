#pragma once
// Values and rows of the SQLite driver: SqliteValue, an owned copy of one column value (shared by
// its copies, freed with the last); SqliteValueRef, the borrowed view decoders read; SqliteRow,
// one result row with its statement's shared column list; the driver's decoders.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/database.h"
#include "vorn/core/decode.h"
#include "vorn/core/error.h"
#include "vorn/core/row.h"
#include "vorn/sqlite/statement.h"
#include "vorn/sqlite/type_info.h"

struct sqlite3_value;

namespace vorn::sqlite {

// Holder of one sqlite3_value; frees it when owned.
class ValueHandle {
 public:
  static ValueHandle new_owned(sqlite3_value* value, SqliteTypeInfo declared_type) {
    return ValueHandle(value, declared_type, true);
  }
  static ValueHandle borrowed(sqlite3_value* value, SqliteTypeInfo declared_type) {
    return ValueHandle(value, declared_type, false);
  }
  ValueHandle(ValueHandle&& other) noexcept
      : value_(std::exchange(other.value_, nullptr)), declared_type_(other.declared_type_), owned_(other.owned_) {}
  ValueHandle(const ValueHandle&) = delete;
  ValueHandle& operator=(const ValueHandle&) = delete;
  ValueHandle& operator=(ValueHandle&&) = delete;
  ~ValueHandle();

  // The storage class; none for NULL (or a type code SQLite does not define).
  std::optional<SqliteTypeInfo> type_info_opt() const;
  // The storage class, else the column's declared type.
  SqliteTypeInfo type_info() const;
  bool is_null() const;
  std::int64_t int64() const;
  std::span<const std::uint8_t> blob() const;
  Expected<std::string_view, BoxDynError> text() const;

 private:
  ValueHandle(sqlite3_value* value, SqliteTypeInfo declared_type, bool owned)
      : value_(value), declared_type_(declared_type), owned_(owned) {}
  sqlite3_value* value_;
  SqliteTypeInfo declared_type_;
  bool owned_;
};

class SqliteValue {
 public:
  // A private duplicate of the statement's value, valid after the statement steps on.
  static Result<SqliteValue> create(sqlite3_value* value, SqliteTypeInfo column_type);

  bool is_null() const { return handle_->is_null(); }
  SqliteTypeInfo type_info() const { return handle_->type_info(); }
  const ValueHandle& handle() const { return *handle_; }

 private:
  explicit SqliteValue(std::shared_ptr<const ValueHandle> handle) : handle_(std::move(handle)) {}
  std::shared_ptr<const ValueHandle> handle_;
};

// A view of a SqliteValue; must not outlive it.
class SqliteValueRef {
 public:
  static SqliteValueRef value(const SqliteValue& v) { return SqliteValueRef(&v.handle()); }

  bool is_null() const { return handle_->is_null(); }
  SqliteTypeInfo type_info() const { return handle_->type_info(); }
  std::span<const std::uint8_t> blob() const { return handle_->blob(); }
  Expected<std::string_view, BoxDynError> text() const { return handle_->text(); }
  std::int64_t int64() const { return handle_->int64(); }

 private:
  explicit SqliteValueRef(const ValueHandle* handle) : handle_(handle) {}
  const ValueHandle* handle_;
};

class SqliteRow {
 public:
  using Database = Sqlite;

  // Copies the values of the row the statement is positioned on.
  static Result<SqliteRow> current(const StatementHandle& statement, std::shared_ptr<const ColumnList> columns,
                                   std::shared_ptr<const ColumnNames> column_index);

  std::span<const SqliteColumn> columns() const { return *columns_; }
  std::size_t len() const { return columns_->size(); }
  template <class I>
  Result<SqliteValueRef> try_get_raw(const I& index) const {
    std::size_t position = VORN_TRY((ColumnIndex<I, SqliteRow>::index(index, *this)));
    return SqliteValueRef::value(values_[position]);
  }

 private:
  SqliteRow(std::vector<SqliteValue> values, std::shared_ptr<const ColumnList> columns,
            std::shared_ptr<const ColumnNames> column_index)
      : values_(std::move(values)), columns_(std::move(columns)), column_index_(std::move(column_index)) {}
  std::vector<SqliteValue> values_;
  std::shared_ptr<const ColumnList> columns_;
  std::shared_ptr<const ColumnNames> column_index_;
};

}  // namespace vorn::sqlite

namespace vorn {

template <std::unsigned_integral I>
struct ColumnIndex<I, sqlite::SqliteRow> {
  static Result<std::size_t> index(const I& i, const sqlite::SqliteRow& row) {
    return column_position(static_cast<std::size_t>(i), row.len());
  }
};

template <>
struct Decode<bool, Sqlite> {
  static Expected<bool, BoxDynError> decode(sqlite::SqliteValueRef v) { return v.int64() != 0; }
};
template <>
struct Decode<std::int64_t, Sqlite> {
  static Expected<std::int64_t, BoxDynError> decode(sqlite::SqliteValueRef v) { return v.int64(); }
};
template <>
struct Decode<std::string, Sqlite> {
  static Expected<std::string, BoxDynError> decode(sqlite::SqliteValueRef v) {
    auto text = v.text();
    if (!text) return unexpected(std::move(text).error());
    return std::string(*text);
  }
};
template <>
struct Decode<std::vector<std::uint8_t>, Sqlite> {
  static Expected<std::vector<std::uint8_t>, BoxDynError> decode(sqlite::SqliteValueRef v) {
    auto bytes = v.blob();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
};

}  // namespace vorn
