#pragma once
// DataRow: one decoded data-row message ('D'), the body kept whole with the byte range of each
// value within it (none for SQL NULL). Immutable once decoded; the body is shared.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vorn/core/bytes.h"
#include "vorn/core/error.h"

namespace vorn::postgres {

class DataRow {
 public:
  struct Range {
    std::uint32_t start;
    std::uint32_t end;
  };

  // Body: count 2, then per value length 4 (negative for NULL) + that many bytes. Bytes after
  // the last value are ignored.
  static Result<DataRow> decode_body(Bytes body);

  // Number of values the message carried.
  std::size_t len() const { return value_ranges_.size(); }
  // The value's bytes, borrowed from the body; none for SQL NULL.
  // REQUIRES: index < len(); otherwise throws InternalBug (callers check the index).
  std::optional<ByteSpan> get(std::size_t index) const;

  const Bytes& body() const { return body_; }
  const std::vector<std::optional<Range>>& value_ranges() const { return value_ranges_; }

 private:
  DataRow(Bytes body, std::vector<std::optional<Range>> ranges)
      : body_(std::move(body)), value_ranges_(std::move(ranges)) {}

  Bytes body_;
  std::vector<std::optional<Range>> value_ranges_;
};

}  // namespace vorn::postgres
