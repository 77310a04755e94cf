#include "vorn/sqlite/options.h"

#include <atomic>
#include <cstdint>

#include <fmt/format.h>

#include "vorn/core/form_urlencoded.h"
#include "vorn/core/text.h"
#include "vorn/core/utf8.h"

namespace vorn::sqlite {

namespace {

// Numbers the generated names of in-memory databases; never reset.
std::atomic<std::uint64_t> in_memory_db_seq{0};

constexpr std::string_view kPragmaKeys[] = {
    "key",         "cipher_plaintext_header_size", "cipher_salt", "kdf_iter",     "cipher_kdf_algorithm",
    "cipher_use_hmac", "cipher_compatibility",     "cipher_page_size", "cipher_hmac_algorithm", "page_size",
    "locking_mode", "auto_vacuum",                 "journal_mode", "foreign_keys", "synchronous",
    "analysis_limit",
};

Error config_error(std::string text) { return Error::config(BoxDynError(std::move(text))); }

Error unknown_value(std::string_view value, std::string_view name) {
  return config_error(fmt::format("unknown value {} for `{}`", debug_str(value), name));
}

void strip_prefix_repeatedly(std::string_view& text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
}

}  // namespace

SqliteConnectOptions::SqliteConnectOptions() {
  pragmas.reserve(std::size(kPragmaKeys));
  for (std::string_view key : kPragmaKeys) {
    pragmas.emplace_back(std::string(key), key == "foreign_keys" ? std::optional<std::string>("ON") : std::nullopt);
  }
}

// The split is at the first question mark and comes before percent-decoding, so an encoded %3F
// stays part of the file name.
Result<SqliteConnectOptions> SqliteConnectOptions::from_str(std::string_view url) {
  strip_prefix_repeatedly(url, "sqlite://");
  strip_prefix_repeatedly(url, "sqlite:");
  std::size_t q = url.find('?');
  if (q == std::string_view::npos) return from_db_and_params(url, std::nullopt);
  return from_db_and_params(url.substr(0, q), url.substr(q + 1));
}

Result<SqliteConnectOptions> SqliteConnectOptions::from_db_and_params(std::string_view database,
                                                                      std::optional<std::string_view> params) {
  SqliteConnectOptions options;
  if (database == ":memory:") {
    options.in_memory = true;
    options.shared_cache = true;
    // Connections that share a cache and a name see the same database, so a fresh number keeps two
    // parsed URLs from sharing data.
    options.filename = fmt::format("file:vorn-in-memory-{}", in_memory_db_seq.fetch_add(1));
  } else {
    std::string decoded = percent_decode(database);
    // Decoding can produce bytes that are not UTF-8: x%FF.db fails here, at byte index 1.
    if (auto valid = validate_utf8(decoded); !valid) return unexpected(Error::config(BoxDynError(valid.error())));
    options.filename = std::move(decoded);
  }
  if (!params) return options;
  for (auto& [name, value] : parse_form_urlencoded(*params)) {
    // A mode sets flags and clears none: mode=ro&mode=rwc leaves both read_only and
    // create_if_missing on, and rw changes nothing.
    if (name == "mode") {
      if (value == "ro") {
        options.read_only = true;
      } else if (value == "rw") {
      } else if (value == "rwc") {
        options.create_if_missing = true;
      } else if (value == "memory") {
        options.in_memory = true;
        options.shared_cache = true;
      } else {
        return unexpected(unknown_value(value, "mode"));
      }
    } else if (name == "cache") {
      if (value == "private") {
        options.shared_cache = false;
      } else if (value == "shared") {
        options.shared_cache = true;
      } else {
        return unexpected(unknown_value(value, "cache"));
      }
    } else if (name == "immutable") {
      if (value == "true" || value == "1") {
        options.immutable = true;
      } else if (value == "false" || value == "0") {
        options.immutable = false;
      } else {
        return unexpected(unknown_value(value, "immutable"));
      }
    } else if (name == "vfs") {
      // SQLite reads the name up to its first NUL: the rest would be dropped without a word.
      if (value.find('\0') != std::string::npos)
        return unexpected(config_error(fmt::format("value {} for `vfs` must not contain nul bytes", debug_str(value))));
      options.vfs = std::move(value);
    } else {
      return unexpected(config_error(fmt::format("unknown query parameter `{}` while parsing connection URL", name)));
    }
  }
  return options;
}

std::string SqliteConnectOptions::pragma_string() const {
  std::string out;
  for (const auto& [key, value] : pragmas) {
    // Keys without a value are left out, so SQLite keeps its own setting for them.
    if (value) fmt::format_to(std::back_inserter(out), "PRAGMA {} = {}; ", key, *value);
  }
  return out;
}

}  // namespace vorn::sqlite
