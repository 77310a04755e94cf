#pragma once
// PgValueFormat, the wire format of a row's values, and PgValueRef, a borrowed view of one value
// of a row: its bytes (none for SQL NULL), a copy of its column's type and the row's format. A
// view must not outlive its row.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vorn/core/bytes.h"
#include "vorn/core/result.h"
#include "vorn/core/std_error.h"
#include "vorn/postgres/type_info.h"

namespace vorn::postgres {

enum class PgValueFormat : std::int16_t { Text = 0, Binary = 1 };

class PgValueRef {
 public:
  PgValueRef(std::optional<ByteSpan> value, PgTypeInfo type_info, PgValueFormat format)
      : value_(value), type_info_(std::move(type_info)), format_(format) {}

  bool is_null() const { return !value_.has_value(); }
  const PgTypeInfo& type_info() const { return type_info_; }
  PgValueFormat format() const { return format_; }
  // The raw bytes; none for SQL NULL (an empty span is a present, empty value).
  const std::optional<ByteSpan>& value() const { return value_; }

  // The bytes; UnexpectedNullError for SQL NULL.
  Expected<ByteSpan, BoxDynError> as_bytes() const;
  // The bytes checked as UTF-8, borrowing them; the null error or the UTF-8 error.
  Expected<std::string_view, BoxDynError> as_str() const;

 private:
  std::optional<ByteSpan> value_;
  PgTypeInfo type_info_;
  PgValueFormat format_;
};

}  // namespace vorn::postgres
