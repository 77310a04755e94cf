#pragma once
// PgArguments: the bind arguments of one PostgreSQL statement, the SQL type of each value and the
// values' encoded bytes exactly as the Bind message carries them; PgArgumentBuffer holds the
// bytes with the late corrections (byte patches and type-OID holes) that apply_patches resolves
// once the statement is prepared. Used by one query at a time; no locks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/core/bug.h"
#include "vorn/core/database.h"
#include "vorn/core/encode.h"
#include "vorn/core/error.h"
#include "vorn/core/result.h"
#include "vorn/core/std_error.h"
#include "vorn/core/types.h"
#include "vorn/postgres/type_info.h"

namespace vorn::postgres {

// The largest length a value may have in the binary protocol.
inline constexpr std::size_t kMaxValueSize = 2147483647;

// The size as a signed 32-bit length, or "value size would overflow in the binary protocol
// encoding: {size} > 2147483647".
Expected<std::int32_t, BoxDynError> value_size_int4_checked(std::size_t size);

// A late rewrite of bytes already written: once the server has described the statement, the
// rewrite gets the region from byte_offset to the end of the bytes and the type of parameter
// argument_index.
struct Patch {
  using Rewrite = std::function<void(std::span<std::uint8_t>, const PgTypeInfo&)>;
  std::size_t byte_offset;
  std::size_t argument_index;
  std::shared_ptr<const Rewrite> rewrite;
};

// What a four-byte type-OID placeholder stands for.
struct HoleKind {
  // The type of that name.
  struct ByName {
    UStr name;
  };
  // The array type whose element is the named type.
  struct ArrayOf {
    std::shared_ptr<const PgArrayOf> array;
  };
  std::variant<ByName, ArrayOf> value;
};

// What apply_patches needs of the connection: the catalog lookups of type OIDs.
template <class C>
concept PgTypeLookup = requires(C& c, const UStr& name, const PgArrayOf& array) {
  { c.fetch_type_id_by_name(name) } -> std::same_as<Result<Oid>>;
  { c.fetch_array_type_id(array) } -> std::same_as<Result<Oid>>;
};

// What a snapshot of the buffer records.
struct ArgumentBufferMark {
  std::size_t bytes_len = 0;
  std::size_t value_count = 0;
  std::size_t patches_len = 0;
  std::size_t holes_len = 0;
};

// The parameter-values section of a Bind message without its count: per value a signed 32-bit
// big-endian length (-1 for NULL) followed by that many bytes. Value encoders append to the
// byte vector (`*buf` or `buf->`); the buffer frames each value with its length.
class PgArgumentBuffer {
 public:
  std::vector<std::uint8_t> bytes;
  // Values added successfully.
  std::size_t value_count = 0;
  // Late corrections, in order of registration; each covers bytes already written.
  std::vector<Patch> patches;
  std::vector<std::pair<std::size_t, HoleKind>> holes;

  std::vector<std::uint8_t>& operator*() { return bytes; }
  const std::vector<std::uint8_t>& operator*() const { return bytes; }
  std::vector<std::uint8_t>* operator->() { return &bytes; }
  const std::vector<std::uint8_t>* operator->() const { return &bytes; }

  // Appends one length-framed value; on failure the caller rolls back to its snapshot.
  template <class T>
    requires Encodable<T, Postgres>
  Expected<void, BoxDynError> encode(T value);

  ArgumentBufferMark snapshot() const;
  // Truncates the bytes, patches and holes to the mark and restores the count.
  void reset_to_snapshot(const ArgumentBufferMark& mark);

  // For encoders: registers a rewrite of the bytes from here on, for the value being added.
  void patch(Patch::Rewrite rewrite);
  // For encoders: appends a four-byte placeholder for the OID of the named type.
  void patch_type_by_name(UStr name);
  // For encoders: appends a four-byte placeholder for the OID of an array type.
  void patch_array_type(std::shared_ptr<const PgArrayOf> array);
  // Writes `oid` big-endian over the hole at `offset`. REQUIRES: offset + 4 <= bytes.size().
  void fill_hole(std::size_t offset, Oid oid);

 private:
  std::size_t begin_value();
  Expected<void, BoxDynError> end_value(std::size_t offset, IsNull is_null);
};

// Restores a buffer to the snapshot taken at construction unless committed: explicitly with
// restore(), else when the guard ends, so that an encoder that throws (an internal bug, an
// allocation failure) leaves no partial value behind.
class ArgumentBufferRollback {
 public:
  explicit ArgumentBufferRollback(PgArgumentBuffer& buffer) : buffer_(&buffer), mark_(buffer.snapshot()) {}
  ~ArgumentBufferRollback() {
    if (buffer_ == nullptr) return;
    try {
      buffer_->reset_to_snapshot(mark_);
    } catch (...) {
      // Only a broken invariant throws here, while another exception is already on its way.
    }
  }
  ArgumentBufferRollback(const ArgumentBufferRollback&) = delete;
  ArgumentBufferRollback& operator=(const ArgumentBufferRollback&) = delete;

  void restore() {
    PgArgumentBuffer* buffer = std::exchange(buffer_, nullptr);
    buffer->reset_to_snapshot(mark_);
  }
  void commit() { buffer_ = nullptr; }

 private:
  PgArgumentBuffer* buffer_;
  ArgumentBufferMark mark_;
};

class PgArguments {
 public:
  // The SQL type of each added value, in order of addition.
  std::vector<PgTypeInfo> parameter_types;
  PgArgumentBuffer buffer;

  // Adds one value with the type it produces, else its type's own. On failure nothing changes.
  template <class T>
    requires Encodable<T, Postgres> && HasType<T, Postgres>
  Expected<void, BoxDynError> add(T value);

  // Appends "$" and the number of values added so far.
  void format_placeholder(std::string& out) const;
  // Makes room for `values` more values of `bytes` bytes in all.
  void reserve(std::size_t values, std::size_t bytes);
  std::size_t len() const { return buffer.value_count; }

  // Runs every patch, in order, with the statement's type of its parameter. A patch whose
  // argument index has no parameter type fails with Error::Protocol; nothing after it runs.
  Result<void> apply_byte_patches(std::span<const PgTypeInfo> statement_types);
  // apply_byte_patches, then fills every hole with the OID that `conn` looks up. A failed
  // lookup is returned unchanged; what was applied before it stays. Patches and holes stay
  // registered, so a second call applies them again. Without any, nothing is asked of `conn`.
  // A connection whose lookups must be awaited runs the same two steps itself, with
  // apply_byte_patches and fill_hole over buffer.holes.
  template <PgTypeLookup C>
  Result<void> apply_patches(C& conn, std::span<const PgTypeInfo> statement_types);
};

template <PgTypeLookup C>
Result<void> PgArguments::apply_patches(C& conn, std::span<const PgTypeInfo> statement_types) {
  VORN_TRY(apply_byte_patches(statement_types));
  for (const auto& [offset, kind] : buffer.holes) {
    Result<Oid> oid = std::holds_alternative<HoleKind::ByName>(kind.value)
                          ? conn.fetch_type_id_by_name(std::get<HoleKind::ByName>(kind.value).name)
                          : conn.fetch_array_type_id(*std::get<HoleKind::ArrayOf>(kind.value).array);
    if (!oid) return unexpected(std::move(oid).error());
    buffer.fill_hole(offset, *oid);
  }
  return {};
}

template <class T>
  requires Encodable<T, Postgres>
Expected<void, BoxDynError> PgArgumentBuffer::encode(T value) {
  auto hint = value_size_int4_checked(vorn::size_hint<Postgres>(value));
  if (!hint) return unexpected(std::move(hint).error());
  std::size_t offset = begin_value();
  auto is_null = vorn::encode<Postgres>(std::move(value), *this);
  if (!is_null) return unexpected(std::move(is_null).error());
  return end_value(offset, *is_null);
}

template <class T>
  requires Encodable<T, Postgres> && HasType<T, Postgres>
Expected<void, BoxDynError> PgArguments::add(T value) {
  std::optional<PgTypeInfo> produced = vorn::produces<Postgres>(value);
  PgTypeInfo ty = produced ? std::move(*produced) : vorn::type_info<T, Postgres>();
  ArgumentBufferRollback rollback(buffer);
  auto encoded = buffer.encode(std::move(value));
  if (!encoded) {
    rollback.restore();
    return encoded;
  }
  parameter_types.push_back(std::move(ty));
  rollback.commit();
  buffer.value_count += 1;
  return {};
}

}  // namespace vorn::postgres
