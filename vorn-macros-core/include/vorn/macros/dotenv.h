#pragma once
// A `.env` file reader: `KEY=value` entries in file order. Blank lines and `#` comments are
// skipped; `export ` before a key is allowed; values are bare (trimmed, ending at ` #`), in single
// quotes (literal) or in double quotes (with \n \r \t \" \\ \$ escapes, may span lines).
// A line that is none of these is reported as malformed, and reading goes on. A leading UTF-8
// byte-order mark is skipped.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::macros {

struct DotEnvEntry {
  std::string key;
  std::string value;
  bool malformed = false;  // the line could not be read; key and value are empty
};

std::vector<DotEnvEntry> parse_dot_env(std::string_view text);

// The first `.env` in `dir` or one of its ancestors; none when there is none.
std::optional<std::filesystem::path> find_dot_env(const std::filesystem::path& dir);

}  // namespace vorn::macros
