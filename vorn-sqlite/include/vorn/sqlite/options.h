#pragma once
// SqliteConnectOptions: every setting of one SQLite connection, parsed from a database URL
// (sqlite::memory:, sqlite://path?mode=ro&cache=shared&immutable=1&vfs=name, ...), and the PRAGMA
// text run after opening. A plain value.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/connection.h"
#include "vorn/core/duration.h"
#include "vorn/core/error.h"

namespace vorn::sqlite {

class SqliteConnectOptions {
 public:
  // Insertion-ordered: key, then value or none.
  using OrderedMap = std::vector<std::pair<std::string, std::optional<std::string>>>;

  // The defaults: ":memory:", private cache, read-write, foreign_keys = ON.
  SqliteConnectOptions();

  // Parses a database URL; every failure is Error::Configuration.
  static Result<SqliteConnectOptions> from_str(std::string_view url);
  // The second half of the parse: the database part and the text after the first '?'.
  static Result<SqliteConnectOptions> from_db_and_params(std::string_view database,
                                                         std::optional<std::string_view> params);

  // "PRAGMA key = value; " for each PRAGMA slot with a value, in slot order.
  std::string pragma_string() const;

  std::string filename = ":memory:";
  bool in_memory = false;
  bool read_only = false;
  bool create_if_missing = false;
  bool shared_cache = false;
  bool immutable = false;
  std::optional<std::string> vfs;
  bool serialized = false;
  Duration busy_timeout = Duration::from_secs(5);
  std::size_t statement_cache_capacity = 100;
  LogSettings log_settings;
  // The 16 fixed PRAGMA slots; their positions never change.
  OrderedMap pragmas;
  // Extension name to optional entry-point name, loaded after opening.
  OrderedMap extensions;
};

}  // namespace vorn::sqlite
