#pragma once
// Bind arguments of the SQLite driver: a list of values matched to a statement's parameters.
// Anonymous parameters ("?") take the arguments in order, continuing across the statements of one
// query text; "?N" and "$N" name argument N (from 1) of the whole list; other names are refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "vorn/core/error.h"
#include "vorn/sqlite/statement.h"

namespace vorn::sqlite {

struct SqliteArgumentValue {
  struct Null {};
  // Text and Blob own their bytes.
  using Value = std::variant<Null, std::string, std::vector<std::uint8_t>, double, std::int32_t, std::int64_t>;
  Value v;

  // Binds at `position` (from 1); a library failure is Error::Database.
  Result<void> bind(StatementHandle& statement, std::size_t position) const;
};

class SqliteArguments {
 public:
  std::vector<SqliteArgumentValue> values;

  // Binds the statement's parameters; `offset` is the number of arguments that anonymous
  // parameters of earlier statements took. Returns the number this statement's anonymous
  // parameters took.
  Result<std::size_t> bind(StatementHandle& statement, std::size_t offset) const;
};

}  // namespace vorn::sqlite
