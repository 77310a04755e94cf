/*
 * Appends bind arguments to one byte buffer and corrects them once the statement's types are
 * known. begin_value reserves a length, the encoder writes its bytes, and end_value fills the
 * length in. An encoder may meanwhile register patches or type holes, kept as offsets so that they
 * survive a reallocation of the vector. A mark taken before a value lets a failed one be cut off
 * together with its patches and holes.
 */
#include "vorn/postgres/arguments.h"

#include <fmt/format.h>

#include "vorn/core/bytes.h"

namespace vorn::postgres {

Expected<std::int32_t, BoxDynError> value_size_int4_checked(std::size_t size) {
  if (size > kMaxValueSize)
    return unexpected(BoxDynError(
        fmt::format("value size would overflow in the binary protocol encoding: {} > {}", size, kMaxValueSize)));
  return static_cast<std::int32_t>(size);
}

ArgumentBufferMark PgArgumentBuffer::snapshot() const {
  return ArgumentBufferMark{bytes.size(), value_count, patches.size(), holes.size()};
}

void PgArgumentBuffer::reset_to_snapshot(const ArgumentBufferMark& mark) {
  // A mark past the end would make resize append zeros and give erase an invalid range, so it is
  // refused before anything changes.
  if (mark.bytes_len > bytes.size() || mark.patches_len > patches.size() || mark.holes_len > holes.size())
    bug("argument buffer reset to a mark beyond its contents");
  bytes.resize(mark.bytes_len);
  value_count = mark.value_count;
  patches.erase(patches.begin() + static_cast<std::ptrdiff_t>(mark.patches_len), patches.end());
  holes.erase(holes.begin() + static_cast<std::ptrdiff_t>(mark.holes_len), holes.end());
}

void PgArgumentBuffer::patch(Patch::Rewrite rewrite) {
  // The offset is the current end of the bytes, so an encoder must register the patch before it
  // writes the bytes to be rewritten.
  patches.push_back(Patch{bytes.size(), value_count, std::make_shared<const Patch::Rewrite>(std::move(rewrite))});
}

void PgArgumentBuffer::patch_type_by_name(UStr name) {
  holes.emplace_back(bytes.size(), HoleKind{HoleKind::ByName{std::move(name)}});
  bytes.insert(bytes.end(), 4, 0);
}

void PgArgumentBuffer::patch_array_type(std::shared_ptr<const PgArrayOf> array) {
  if (!array) bug("array type hole without its record");
  holes.emplace_back(bytes.size(), HoleKind{HoleKind::ArrayOf{std::move(array)}});
  bytes.insert(bytes.end(), 4, 0);
}

void PgArgumentBuffer::fill_hole(std::size_t offset, Oid oid) {
  // Comparing by subtraction avoids wraparound: for an offset of SIZE_MAX, offset + 4 would be 3
  // and look valid.
  if (offset > bytes.size() || bytes.size() - offset < 4)
    bug(fmt::format("type hole at {} lies outside the {} argument bytes", offset, bytes.size()));
  for (int i = 0; i < 4; ++i)
    bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(oid.value >> (24 - 8 * i));
}

// Layout per value: length 4 (placeholder, filled by end_value) + the value's bytes.
std::size_t PgArgumentBuffer::begin_value() {
  std::size_t offset = bytes.size();
  bytes.insert(bytes.end(), 4, 0);
  return offset;
}

Expected<void, BoxDynError> PgArgumentBuffer::end_value(std::size_t offset, IsNull is_null) {
  // A length of -1 marks NULL, while an empty value has length 0. If the size check fails, the
  // placeholder and the value's bytes stay in the buffer, and removing them is left to the caller.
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

Result<void> PgArguments::apply_byte_patches(std::span<const PgTypeInfo> statement_types) {
  for (const Patch& p : buffer.patches) {
    if (p.argument_index >= statement_types.size())
      return unexpected(Error::protocol(fmt::format(
          "type patch for argument {} but the statement has {} parameter types (vorn_postgres::arguments:132)",
          p.argument_index, statement_types.size())));
    // The region runs to the end of the whole buffer, later arguments included, so a rewrite must
    // keep to its own bytes. An offset equal to the size gives an empty region.
    if (p.byte_offset > buffer.bytes.size())
      bug(fmt::format("patch at {} lies outside the {} argument bytes", p.byte_offset, buffer.bytes.size()));
    (*p.rewrite)(std::span<std::uint8_t>(buffer.bytes).subspan(p.byte_offset), statement_types[p.argument_index]);
  }
  return {};
}

void PgArguments::reserve(std::size_t values, std::size_t bytes) {
  reserve_additional(parameter_types, values);
  reserve_additional(buffer.bytes, bytes);
}

}  // namespace vorn::postgres
