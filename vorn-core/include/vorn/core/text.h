#pragma once
// Text forms that match Rust's: Debug forms of strings, characters, records, tuples, options,
// byte lists and f64, and the width/fill/alignment/precision padding of a formatted value.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "vorn/core/utf8_decode.h"

namespace vorn {

// "text" with Rust's escapes (\" \\ \n \r \t \0, \u{..} for non-printable and
// grapheme-extending characters). Each maximal invalid UTF-8 subpart is shown as U+FFFD.
std::string debug_str(std::string_view text);

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The value of a hexadecimal digit of either case, or -1.
constexpr int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ASCII case folding only: bytes outside A-Z, UTF-8 included, stay as they are.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}
constexpr bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}
// Appends `bytes` as lowercase hexadecimal, two digits a byte.
inline void append_hex(std::string& out, const unsigned char* bytes, std::size_t len) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t at = out.size();
  out.resize(at + 2 * len);
  for (std::size_t i = 0; i < len; ++i) {
    out[at + 2 * i] = kHex[bytes[i] >> 4];
    out[at + 2 * i + 1] = kHex[bytes[i] & 15];
  }
}
// 'c' with the same escapes, except that ' is escaped and " is not.
std::string debug_char(char32_t c);
// Shortest round-trip form with at least one fractional digit; exponent form below 1e-4 or
// from 1e16 on ("5e-5", "1e16"); "NaN", "inf", "-inf".
std::string debug_f64(double value);
// [1, 2, 3]
std::string debug_bytes(std::span<const std::uint8_t> bytes);
// Some(inner) or None; `inner` is already in Debug form.
std::string debug_option(const std::optional<std::string>& inner);

// Builds "Name { a: 1, b: \"x\" }" (or "Name" without fields) from Debug forms.
class DebugStruct {
 public:
  explicit DebugStruct(std::string_view name) : out_(name) {}
  DebugStruct& field(std::string_view name, std::string_view debug_value);
  std::string finish() const;

 private:
  std::string out_;
  bool any_ = false;
};

// Builds "Name(a, b)"; with an empty name a tuple "(a, b)", "(a,)" for one element.
class DebugTuple {
 public:
  explicit DebugTuple(std::string_view name) : out_(name), named_(!name.empty()) {}
  DebugTuple& field(std::string_view debug_value);
  std::string finish() const;

 private:
  std::string out_;
  bool named_;
  int count_ = 0;
};

enum class Align { Left, Center, Right };

// A Rust-style format spec "[[fill]align][width][.precision]".
struct FormatSpec {
  char32_t fill = U' ';
  std::optional<Align> align;
  std::size_t width = 0;
  std::optional<std::size_t> precision;
};

// Parses the format-spec text between ':' and '}' (fill, one of < ^ >, width, .precision);
// nullopt when it has any other form.
constexpr std::optional<FormatSpec> parse_format_spec(std::string_view s) {
  FormatSpec spec;
  std::size_t i = 0;
  auto align_of = [](char c) -> std::optional<Align> {
    if (c == '<') return Align::Left;
    if (c == '^') return Align::Center;
    if (c == '>') return Align::Right;
    return std::nullopt;
  };
  // A fill is one UTF-8 encoded character followed by an alignment.
  if (!s.empty()) {
    Utf8Step fill = utf8_step(s, 0);
    std::size_t n = fill.len;
    if (s.size() > n && align_of(s[n])) {
      if (!fill.valid) return std::nullopt;
      spec.fill = fill.scalar;
      spec.align = align_of(s[n]);
      i = n + 1;
    } else if (align_of(s[0])) {
      spec.align = align_of(s[0]);
      i = 1;
    }
  }
  auto number = [&](std::size_t& out) {
    std::size_t start = i;
    out = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') out = out * 10 + static_cast<std::size_t>(s[i++] - '0');
    return i > start;
  };
  number(spec.width);
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t p = 0;
    if (!number(p)) return std::nullopt;
    spec.precision = p;
  }
  if (i != s.size()) return std::nullopt;
  return spec;
}
// Truncates `text` to `precision` characters, then pads it to `width` characters.
std::string pad(std::string_view text, const FormatSpec& spec, Align default_align = Align::Left);

// Number of Unicode scalar values in `text`, each maximal invalid subpart counted as one.
std::size_t char_count(std::string_view text);

// A {fmt} formatter base for types shown as a padded text (`{}`, `{:>10}`, `{:*^8.3}`).
struct PaddedTextFormatter {
  FormatSpec spec;
  constexpr auto parse(fmt::format_parse_context& ctx) {
    const char* it = ctx.begin();
    const char* end = it;
    while (end != ctx.end() && *end != '}') ++end;
    auto parsed = parse_format_spec(std::string_view(it, static_cast<std::size_t>(end - it)));
    if (!parsed) throw fmt::format_error("invalid format spec");
    spec = *parsed;
    return end;
  }
  template <class Ctx>
  auto format_text(std::string_view text, Ctx& ctx) const {
    std::string out = pad(text, spec);
    return std::copy(out.begin(), out.end(), ctx.out());
  }
};

}  // namespace vorn
