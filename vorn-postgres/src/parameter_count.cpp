#include "vorn/postgres/parameter_count.h"

#include <algorithm>

#include "vorn/core/text.h"

namespace vorn::postgres {
namespace {

constexpr std::size_t kMaxParameters = 65535;

// Bytes of 0x80 and above are letters to the server's lexer (parts of multibyte characters).
bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c) || c == '$'; }

// The end (one past the closing quote) of a quoted text starting at `open`, where a doubled
// quote stands for itself and, when `backslash`, a backslash escapes the next byte. npos when
// unterminated.
std::size_t skip_quoted(std::string_view s, std::size_t open, char quote, bool backslash) {
  for (std::size_t i = open + 1; i < s.size(); ++i) {
    if (backslash && s[i] == '\\') {
      ++i;
    } else if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        ++i;
      } else {
        return i + 1;
      }
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::size_t> count_parameters(std::string_view s) {
  std::size_t highest = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      const std::size_t eol = s.find_first_of("\r\n", i);
      if (eol == std::string_view::npos) break;
      i = eol + 1;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      std::size_t depth = 1;
      i += 2;
      while (depth > 0) {
        if (i + 1 >= s.size()) return std::nullopt;
        if (s[i] == '*' && s[i + 1] == '/') {
          --depth;
          i += 2;
        } else if (s[i] == '/' && s[i + 1] == '*') {
          ++depth;
          i += 2;
        } else {
          ++i;
        }
      }
    } else if (c == '\'' || c == '"') {
      // E'...' takes backslash escapes; the E must start a word of its own.
      const bool escaped = c == '\'' && i > 0 && (s[i - 1] == 'e' || s[i - 1] == 'E') &&
                           (i == 1 || !is_ident_char(s[i - 2]));
      i = skip_quoted(s, i, c, escaped);
      if (i == std::string_view::npos) return std::nullopt;
    } else if (c == '$') {
      std::size_t j = i + 1;
      if (j < s.size() && is_digit(s[j])) {
        std::size_t n = 0;
        for (; j < s.size() && is_digit(s[j]); ++j) {
          n = n * 10 + static_cast<std::size_t>(s[j] - '0');
          if (n > kMaxParameters) return std::nullopt;
        }
        highest = std::max(highest, n);
        i = j;
        continue;
      }
      // A dollar quote: $$ or $tag$ with a tag that does not start with a digit.
      while (j < s.size() && is_ident_char(s[j]) && s[j] != '$') ++j;
      if (j >= s.size() || s[j] != '$') return std::nullopt;
      const std::string_view tag = s.substr(i, j + 1 - i);
      const std::size_t close = s.find(tag, j + 1);
      if (close == std::string_view::npos) return std::nullopt;
      i = close + tag.size();
    } else if (is_ident_start(c)) {
      // A word, with any `$` inside it (`a$1` is one identifier).
      while (i < s.size() && is_ident_char(s[i])) ++i;
    } else if (is_digit(c)) {
      // A number, so that `1$2`... never occurs as a parameter; digits and letters run on.
      while (i < s.size() && (is_ident_char(s[i]) || s[i] == '.')) ++i;
    } else {
      ++i;
    }
  }
  return highest;
}

bool may_return_rows(std::string_view sql) {
  std::size_t start = 0;
  while (start < sql.size() && (sql[start] == ' ' || sql[start] == '\t' || sql[start] == '\n' || sql[start] == '\r'))
    ++start;
  std::size_t end = start;
  while (end < sql.size() && is_ident_start(sql[end])) ++end;
  const std::string_view first = sql.substr(start, end - start);
  if (!eq_ignore_ascii_case(first, "insert") && !eq_ignore_ascii_case(first, "update") && !eq_ignore_ascii_case(first, "delete")) return true;
  constexpr std::string_view kReturning = "returning";
  for (std::size_t i = 0; i + kReturning.size() <= sql.size(); ++i)
    if (eq_ignore_ascii_case(sql.substr(i, kReturning.size()), kReturning)) return true;
  return false;
}

}  // namespace vorn::postgres
