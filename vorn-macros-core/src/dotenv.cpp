/*
 * Parses dotenv text into entries and finds the nearest `.env` file from a directory upward. The
 * reader moves one cursor, `i_`, over the text, and its helpers start there and leave it behind
 * what they consumed. Blank and comment lines yield nothing; a line that is not a valid assignment
 * yields an entry with its third field set, and reading goes on with the next line.
 */
#include "vorn/macros/dotenv.h"

#include <system_error>

namespace vorn::macros {

namespace {

bool is_key_char(char c, bool first) {
  // Setting bit 0x20 folds upper case to lower: `K` (0x4B) becomes `k` (0x6B).
  bool alpha = ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
  return first ? alpha : alpha || (c >= '0' && c <= '9') || c == '.';
}

// Counting `\r` as blank lets CRLF files parse like LF ones; `\n` is left out because it ends an
// entry.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  std::vector<DotEnvEntry> run() {
    std::vector<DotEnvEntry> out;
    while (i_ < s_.size()) {
      skip_blanks();
      if (i_ >= s_.size()) break;
      if (s_[i_] == '\n') {
        ++i_;
        continue;
      }
      if (s_[i_] == '#') {
        skip_line();
        continue;
      }
      size_t start = i_;
      DotEnvEntry e;
      if (!entry(e)) {
        // A failed entry may have run far ahead, to the end of the text for an unclosed double
        // quote. Rewinding first means that just one line is lost. The entry is then rebuilt, as
        // its key may already be filled.
        i_ = start;
        skip_line();
        e = DotEnvEntry{{}, {}, true};
      }
      out.push_back(std::move(e));
    }
    return out;
  }

 private:
  void skip_blanks() {
    while (i_ < s_.size() && is_blank(s_[i_])) ++i_;
  }
  void skip_line() {
    while (i_ < s_.size() && s_[i_] != '\n') ++i_;
    if (i_ < s_.size()) ++i_;
  }
  // After a value: only blanks and an optional comment up to the end of the line.
  bool line_end() {
    skip_blanks();
    if (i_ < s_.size() && s_[i_] == '#') {
      skip_line();
      return true;
    }
    if (i_ < s_.size() && s_[i_] != '\n') return false;
    if (i_ < s_.size()) ++i_;
    return true;
  }

  bool entry(DotEnvEntry& e) {
    // The blank is part of the match, so `export=1` and `exporter=1` still define keys of those
    // names.
    if (s_.substr(i_, 7) == "export " || s_.substr(i_, 7) == "export\t") {
      i_ += 7;
      skip_blanks();
    }
    size_t k = i_;
    while (i_ < s_.size() && is_key_char(s_[i_], i_ == k)) ++i_;
    if (i_ == k) return false;
    e.key = std::string(s_.substr(k, i_ - k));
    skip_blanks();
    if (i_ >= s_.size() || s_[i_] != '=') return false;
    ++i_;
    skip_blanks();
    if (i_ < s_.size() && s_[i_] == '\'') return single_quoted(e.value) && line_end();
    if (i_ < s_.size() && s_[i_] == '"') return double_quoted(e.value) && line_end();
    // In an unquoted value `#` opens a comment only after a blank: `a#b` is kept whole, `a #b`
    // gives `a`. A `#` as the very first character belongs to the value.
    size_t v = i_;
    while (i_ < s_.size() && s_[i_] != '\n' && !(s_[i_] == '#' && i_ > v && is_blank(s_[i_ - 1]))) ++i_;
    std::string_view value = s_.substr(v, i_ - v);
    while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
    e.value = std::string(value);
    return line_end();
  }

  bool single_quoted(std::string& out) {
    // No escapes are recognized here, and the closing quote may be on a later line.
    size_t end = s_.find('\'', i_ + 1);
    if (end == std::string_view::npos) return false;
    out = std::string(s_.substr(i_ + 1, end - i_ - 1));
    i_ = end + 1;
    return true;
  }

  bool double_quoted(std::string& out) {
    for (++i_; i_ < s_.size(); ++i_) {
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      // A backslash that is the last byte is copied as it is; the loop then ends and the value
      // counts as unclosed.
      if (c != '\\' || i_ + 1 >= s_.size()) {
        out += c;
        continue;
      }
      char n = s_[++i_];
      switch (n) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '"': case '\\': case '$': case '\'': out += n; break;
        // An unknown escape keeps its backslash, so `\d` stays two characters.
        default: out += '\\'; out += n;
      }
    }
    return false;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

std::vector<DotEnvEntry> parse_dot_env(std::string_view text) {
  // Editors may start a UTF-8 file with a byte-order mark; it belongs to no key.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return Reader(text).run();
}

std::optional<std::filesystem::path> find_dot_env(const std::filesystem::path& dir) {
  std::error_code ec;
  for (std::filesystem::path d = dir; !d.empty(); d = d.parent_path()) {
    std::filesystem::path candidate = d / ".env";
    // With the error code this does not throw: a directory that cannot be examined counts as
    // having no file, and the search climbs on.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    // The parent of a root is the root itself, so without this check the loop would not end. A
    // relative path such as `a/b` ends at the empty path instead.
    if (d == d.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace vorn::macros
