#pragma once
// PgArguments: the bind arguments of one PostgreSQL statement, the SQL type of each value and the
// values' encoded bytes exactly as the Bind message carries them; PgArgumentBuffer holds the
// bytes. Used by one query at a time; no locks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/bug.h"
#include "vorn/core/database.h"
#include "vorn/core/encode.h"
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

// What a snapshot of the buffer records.
struct ArgumentBufferMark {
  std::size_t bytes_len = 0;
  std::size_t value_count = 0;
};

// The parameter-values section of a Bind message without its count: per value a signed 32-bit
// big-endian length (-1 for NULL) followed by that many bytes. Value encoders append to the
// byte vector (`*buf` or `buf->`); the buffer frames each value with its length.
class PgArgumentBuffer {
 public:
  std::vector<std::uint8_t> bytes;
  // Values added successfully.
  std::size_t value_count = 0;

  std::vector<std::uint8_t>& operator*() { return bytes; }
  const std::vector<std::uint8_t>& operator*() const { return bytes; }
  std::vector<std::uint8_t>* operator->() { return &bytes; }
  const std::vector<std::uint8_t>* operator->() const { return &bytes; }

  // Appends one length-framed value; on failure the caller rolls back to its snapshot.
  template <class T>
    requires Encodable<T, Postgres>
  Expected<void, BoxDynError> encode(T value);

  ArgumentBufferMark snapshot() const;
  void reset_to_snapshot(const ArgumentBufferMark& mark);

 private:
  std::size_t begin_value();
  Expected<void, BoxDynError> end_value(std::size_t offset, IsNull is_null);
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
};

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
  ArgumentBufferMark mark = buffer.snapshot();
  auto encoded = buffer.encode(std::move(value));
  if (!encoded) {
    buffer.reset_to_snapshot(mark);
    return encoded;
  }
  parameter_types.push_back(std::move(ty));
  buffer.value_count += 1;
  return {};
}

}  // namespace vorn::postgres
