/*
 * Fills the parameters of a prepared statement from a list of arguments. The list's bind walks the
 * parameters in SQLite's order, works out from each name which argument is wanted, and passes it
 * to that argument's own bind, which picks the SQLite call for the type held. Anonymous parameters
 * continue from the given offset and the count taken is returned, so several statements can draw
 * on one list; numbered parameters index the whole list whatever the offset.
 */
#include "vorn/sqlite/arguments.h"

#include <charconv>
#include <optional>

#include <fmt/format.h>


namespace vorn::sqlite {

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// The decimal number at the start of `text` (optional sign; anything after the digits ignored);
// none without digits, for a negative value, or past the range of size_t.
std::optional<std::size_t> leading_number(std::string_view text) {
  bool negative = false;
  // The sign is cut off first because from_chars accepts no plus, and no minus for an unsigned
  // result. "-0" still gives 0, while "-3" gives none.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + digits, n);
  if (ec != std::errc()) return std::nullopt;
  if (negative && n != 0) return std::nullopt;
  return n;
}

}  // namespace

Result<void> SqliteArgumentValue::bind(StatementHandle& statement, std::size_t position) const {
  // The visitor receives the exact type held, so an int32_t reaches bind_int although the int64_t
  // and double handlers could take it too.
  int rc = std::visit(Overload{
                          [&](Null) { return statement.bind_null(position); },
                          [&](const std::string& s) { return statement.bind_text(position, s); },
                          [&](const std::vector<std::uint8_t>& b) { return statement.bind_blob(position, b); },
                          [&](double d) { return statement.bind_double(position, d); },
                          [&](std::int32_t i) { return statement.bind_int(position, i); },
                          [&](std::int64_t i) { return statement.bind_int64(position, i); },
                      },
                      v);
  if (rc != 0) return unexpected(Error(statement.last_error()));
  return {};
}

Result<std::size_t> SqliteArguments::bind(StatementHandle& statement, std::size_t offset) const {
  std::size_t next = offset;
  const std::size_t count = statement.bind_parameter_count();
  for (std::size_t i = 1; i <= count; ++i) {
    std::size_t n = 0;
    std::optional<std::string_view> name = statement.bind_parameter_name(i);
    if (!name) {
      // With offset 2 the first anonymous parameter takes argument 3. Gaps in the numbering also
      // pass here: for "?3" alone SQLite counts three parameters, and the nameless 1 and 2 raise
      // next by 2.
      n = ++next;
    } else if (name->starts_with('?')) {
      auto number = leading_number(name->substr(1));
      if (!number) {
        return unexpected(driver_error(fmt::format("parameter of the form ?NNN without a number: {}", *name),
                                       "vorn_sqlite::arguments:86"));
      }
      n = *number;
    } else if (name->starts_with('$')) {
      auto number = leading_number(name->substr(1));
      if (!number) {
        return unexpected(driver_error(
            fmt::format("parameters with non-integer names are not currently supported: {}", name->substr(1)),
            "vorn_sqlite::arguments:93"));
      }
      n = *number;
    } else {
      return unexpected(
          driver_error(fmt::format("unsupported SQL parameter format: {}", *name), "vorn_sqlite::arguments:99"));
    }
    // Arguments are numbered from 1: index 0 would read before the list.
    if (n == 0) {
      // Only a named parameter gets here, since the anonymous branch increments before use; name
      // therefore holds a value.
      return unexpected(driver_error(fmt::format("parameter {} names argument 0; arguments are numbered from 1", *name),
                                     "vorn_sqlite::arguments:96"));
    }
    // Stops instead of skipping, so this parameter and the later ones keep what they had, NULL on
    // a fresh statement. next has already moved: "?, ?" with one argument returns 2.
    if (n > values.size()) break;
    VORN_TRY(values[n - 1].bind(statement, i));
  }
  return next - offset;
}

}  // namespace vorn::sqlite
