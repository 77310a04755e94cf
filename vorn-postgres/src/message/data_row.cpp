#include "vorn/postgres/message/data_row.h"

#include <fmt/format.h>

#include "vorn/core/bug.h"

namespace vorn::postgres {

namespace {

std::uint32_t read_u32(const Bytes& body, std::size_t at) {
  return (std::uint32_t{body[at]} << 24) | (std::uint32_t{body[at + 1]} << 16) | (std::uint32_t{body[at + 2]} << 8) |
         std::uint32_t{body[at + 3]};
}

}  // namespace

Result<DataRow> DataRow::decode_body(Bytes body) {
  if (body.size() < 2)
    return unexpected(Error::protocol(
        fmt::format("expected at least 2 bytes, got {} (vorn_postgres::message::data_row:33)", body.size())));
  std::size_t count = (std::size_t{body[0]} << 8) | body[1];
  std::vector<std::optional<Range>> ranges;
  ranges.reserve(count);
  std::uint32_t offset = 2;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t value_start;
    if (__builtin_add_overflow(offset, std::uint32_t{4}, &value_start))
      return unexpected(Error::protocol(fmt::format(
          "next value start out of range (offset: {}) (vorn_postgres::message::data_row:47)", offset)));
    if (body.size() < value_start)
      return unexpected(Error::protocol(fmt::format(
          "expected 4 bytes at offset {}, got {} (vorn_postgres::message::data_row:51)", offset,
          body.size() - offset)));
    auto length = static_cast<std::int32_t>(read_u32(body, offset));
    if (length < 0) {
      ranges.emplace_back(std::nullopt);
      offset = value_start;
      continue;
    }
    std::uint32_t end;
    if (__builtin_add_overflow(value_start, static_cast<std::uint32_t>(length), &end))
      return unexpected(Error::protocol(fmt::format(
          "value_start + length out of range ({} + {}) (vorn_postgres::message::data_row:67)", value_start,
          length)));
    if (end > body.size())
      return unexpected(Error::protocol(fmt::format(
          "value at offset {} with length {} ends past the data row of {} bytes "
          "(vorn_postgres::message::data_row:72)",
          value_start, length, body.size())));
    ranges.emplace_back(Range{value_start, end});
    offset = end;
  }
  return DataRow(std::move(body), std::move(ranges));
}

std::optional<ByteSpan> DataRow::get(std::size_t index) const {
  if (index >= value_ranges_.size())
    bug(fmt::format("data row value {} requested of a row with {} values", index, value_ranges_.size()));
  const std::optional<Range>& range = value_ranges_[index];
  if (!range) return std::nullopt;
  return body_.span().subspan(range->start, range->end - range->start);
}

}  // namespace vorn::postgres
