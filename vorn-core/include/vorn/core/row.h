#pragma once
// Reading a result row of any driver: ColumnIndex<I, R> resolves a column designator, try_get
// reads one column into a value type after checking that the column's SQL type is compatible,
// and FromRow<T, R> maps a whole row (tuples of value types, column by column).
//
// A row type R names its `Database` and offers `columns()` (a sequence in result order) and
// `try_get_raw(index)` (the database's ValueRef or an Error). Rows are not changed by reads.

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "vorn/core/decode.h"
#include "vorn/core/error.h"
#include "vorn/core/types.h"

namespace vorn {

// Specialised per designator and row type:
//   static Result<std::size_t> index(const I&, const R& row);
template <class I, class R>
struct ColumnIndex;

template <class I, class R>
concept ColumnIndexOf = requires(const I& i, const R& row) {
  { ColumnIndex<I, R>::index(i, row) } -> std::same_as<Result<std::size_t>>;
};

// A position below the row's length, else Error::ColumnIndexOutOfBounds; shared by the drivers.
inline Result<std::size_t> column_position(std::size_t position, std::size_t len) {
  if (position >= len) return unexpected(Error(Error::ColumnIndexOutOfBounds{position, len}));
  return position;
}

// The Debug text of a column designator; a position is its decimal digits.
template <class I>
std::string column_index_text(const I& index) {
  if constexpr (std::integral<I>)
    return fmt::format("{}", index);
  else
    return index.debug();
}

// Reads column `index` into T: the raw value's error unchanged; a non-NULL value of a non-NULL
// type that T does not accept fails with the mismatched-types error (the decoder is not asked);
// otherwise T's decoder decides. Failures past the lookup are Error::ColumnDecode.
template <class T, class R, class I>
  requires ColumnIndexOf<I, R> && Decodable<T, typename R::Database> && HasType<T, typename R::Database>
Result<T> try_get(const R& row, const I& index) {
  using DB = typename R::Database;
  auto value = VORN_TRY(row.try_get_raw(index));
  if (!value.is_null()) {
    const typename DB::TypeInfo& ty = value.type_info();
    if (!ty.is_null() && !vorn::compatible<T, DB>(ty))
      return unexpected(Error(Error::ColumnDecode{column_index_text(index), mismatched_types<DB, T>(ty)}));
  }
  auto decoded = vorn::decode<T, DB>(std::move(value));
  if (!decoded) return unexpected(Error(Error::ColumnDecode{column_index_text(index), std::move(decoded).error()}));
  return std::move(decoded).value();
}

// Specialised per record type:
//   static Result<T> from_row(const R& row);
template <class T, class R>
struct FromRow;

// A tuple reads columns 0, 1, ... in order; the first error ends the mapping and later columns
// are not read. Columns past the tuple are ignored.
template <class... Ts, class R>
struct FromRow<std::tuple<Ts...>, R> {
  static Result<std::tuple<Ts...>> from_row(const R& row) {
    return read(row, std::index_sequence_for<Ts...>());
  }

 private:
  template <std::size_t... I>
  static Result<std::tuple<Ts...>> read(const R& row, std::index_sequence<I...>) {
    std::tuple<std::optional<Ts>...> read;
    std::optional<Error> failure;
    // The fold stops at the first failure.
    (void)((read_one<I>(row, read, failure)) && ...);
    if (failure) return unexpected(std::move(*failure));
    return std::tuple<Ts...>(std::move(*std::get<I>(read))...);
  }

  template <std::size_t I>
  static bool read_one(const R& row, std::tuple<std::optional<Ts>...>& read, std::optional<Error>& failure) {
    using T = std::tuple_element_t<I, std::tuple<Ts...>>;
    auto value = try_get<T>(row, std::size_t{I});
    if (!value) {
      failure.emplace(std::move(value).error());
      return false;
    }
    std::get<I>(read).emplace(std::move(value).value());
    return true;
  }
};

template <class T, class R>
  requires requires(const R& row) {
    { FromRow<T, R>::from_row(row) } -> std::same_as<Result<T>>;
  }
Result<T> from_row(const R& row) {
  return FromRow<T, R>::from_row(row);
}

}  // namespace vorn
