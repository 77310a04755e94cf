#include "vorn/postgres/arguments.h"

#include <fmt/format.h>

namespace vorn::postgres {

Expected<std::int32_t, BoxDynError> value_size_int4_checked(std::size_t size) {
  if (size > kMaxValueSize)
    return unexpected(BoxDynError(
        fmt::format("value size would overflow in the binary protocol encoding: {} > {}", size, kMaxValueSize)));
  return static_cast<std::int32_t>(size);
}

ArgumentBufferMark PgArgumentBuffer::snapshot() const { return ArgumentBufferMark{bytes.size(), value_count}; }

void PgArgumentBuffer::reset_to_snapshot(const ArgumentBufferMark& mark) {
  bytes.resize(mark.bytes_len);
  value_count = mark.value_count;
}

// Layout per value: length 4 (placeholder, filled by end_value) + the value's bytes.
std::size_t PgArgumentBuffer::begin_value() {
  std::size_t offset = bytes.size();
  bytes.insert(bytes.end(), 4, 0);
  return offset;
}

Expected<void, BoxDynError> PgArgumentBuffer::end_value(std::size_t offset, IsNull is_null) {
  std::int32_t len = -1;
  if (is_null == IsNull::No) {
    auto checked = value_size_int4_checked(bytes.size() - offset - 4);
    if (!checked) return unexpected(std::move(checked).error());
    len = *checked;
  } else if (bytes.size() != offset + 4) {
    bug("an encoder wrote bytes for a NULL value");
  }
  auto u = static_cast<std::uint32_t>(len);
  for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(u >> (24 - 8 * i));
  return {};
}

void PgArguments::format_placeholder(std::string& out) const { fmt::format_to(std::back_inserter(out), "${}", buffer.value_count); }

void PgArguments::reserve(std::size_t values, std::size_t bytes) {
  parameter_types.reserve(parameter_types.size() + values);
  buffer.bytes.reserve(buffer.bytes.size() + bytes);
}

}  // namespace vorn::postgres
