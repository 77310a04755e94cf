/*
 * Builds text in the form Rust's Debug and padding formatters give: quoted strings and characters,
 * floats, byte lists, options, structs and tuples. Input text is read through next_utf8_char(),
 * which moves the index past one character, so escaping, counting and padding agree on what a
 * character is. debug_str() and debug_char() share one escaper and differ in which quote it
 * escapes. The struct and tuple builders append at each field() call, and finish() returns the
 * closed text without changing the builder.
 */
#include "vorn/core/text.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include <unicode/uchar.h>


namespace vorn {
namespace {

// The lead byte carries the high bits and each later byte six more: U+00E9 gives 0xC0 | 3 and 0x80
// | 0x29, so C3 A9. There is no range check, so the caller must pass a valid code point.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Printable in Rust's sense: not a separator (other than U+0020), control, format, surrogate,
// private-use or unassigned character.
bool is_printable(char32_t c) {
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return false;
    default:
      return true;
  }
}

void escape_debug(std::string& out, char32_t c, bool in_string) {
  switch (c) {
    case U'\0': out += "\\0"; return;
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\\': out += "\\\\"; return;
    case U'"':
      out += in_string ? "\\\"" : "\"";
      return;
    case U'\'':
      out += in_string ? "'" : "\\'";
      return;
    default:
      break;
  }
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) || !is_printable(c)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  } else {
    append_utf8(out, c);
  }
}

}  // namespace

std::string debug_str(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) escape_debug(out, next_utf8_char(text, i), true);
  out += '"';
  return out;
}

std::string debug_char(char32_t c) {
  std::string out = "'";
  escape_debug(out, c, false);
  out += '\'';
  return out;
}

std::string debug_f64(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out = std::signbit(value) ? "-" : "";
  double magnitude = std::fabs(value);
  if (magnitude == 0) return out.append("0.0");
  char buf[64];
  // Without a precision, to_chars() writes the fewest digits that read back as the same value:
  // 123456.789 gives 1.23456789e+05, so digits 123456789 and exponent 5.
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  int exponent = 0;
  // std::from_chars() takes no leading '+', so it is skipped: "e+05" is read from the 0.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  std::string_view d = digits;
  if (magnitude < 1e-4 || magnitude >= 1e16) {
    out.append(d.substr(0, 1));
    if (d.size() > 1) out.append(".").append(d.substr(1));
    return out.append("e").append(std::to_string(exponent));
  }
  // 0.0015 has digits 15 and exponent -3, so two zeros go between the point and the digits.
  if (exponent < 0) return out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(d);
  auto int_len = static_cast<std::size_t>(exponent) + 1;
  // No digit is left for the fraction: 1e15 has digit 1 and int_len 16, so 15 zeros follow, then
  // ".0".
  if (d.size() <= int_len) return out.append(d).append(int_len - d.size(), '0').append(".0");
  return out.append(d.substr(0, int_len)).append(".").append(d.substr(int_len));
}

std::string debug_bytes(std::span<const std::uint8_t> bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}

std::string debug_option(const std::optional<std::string>& inner) {
  return inner ? "Some(" + *inner + ")" : "None";
}

DebugStruct& DebugStruct::field(std::string_view name, std::string_view debug_value) {
  out_ += any_ ? ", " : " { ";
  out_ += name;
  out_ += ": ";
  out_ += debug_value;
  any_ = true;
  return *this;
}

std::string DebugStruct::finish() const { return any_ ? out_ + " }" : out_; }

DebugTuple& DebugTuple::field(std::string_view debug_value) {
  out_ += count_ ? ", " : "(";
  out_ += debug_value;
  ++count_;
  return *this;
}

std::string DebugTuple::finish() const {
  if (count_ == 0) return named_ ? out_ : "()";
  // A lone unnamed field takes a trailing comma, "(1,)", which sets a one-element tuple apart from
  // a value in parentheses.
  return out_ + (count_ == 1 && !named_ ? ",)" : ")");
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) next_utf8_char(text, i);
  return n;
}

std::string pad(std::string_view text, const FormatSpec& spec, Align default_align) {
  // Cutting comes first, so the width is measured on the shortened text.
  if (spec.precision) {
    std::size_t i = 0, chars = 0;
    while (i < text.size() && chars < *spec.precision) {
      next_utf8_char(text, i);
      ++chars;
    }
    text = text.substr(0, i);
  }
  std::size_t len = char_count(text);
  if (len >= spec.width) return std::string(text);
  std::size_t fill = spec.width - len, before = 0;
  switch (spec.align.value_or(default_align)) {
    case Align::Left: before = 0; break;
    // An odd fill leaves its extra character on the right: "int4" in width 9 has 5 to fill, 2
    // before and 3 after.
    case Align::Center: before = fill / 2; break;
    case Align::Right: before = fill; break;
  }
  std::string fill_char;
  append_utf8(fill_char, spec.fill);
  std::string out;
  for (std::size_t k = 0; k < before; ++k) out += fill_char;
  out += text;
  for (std::size_t k = before; k < fill; ++k) out += fill_char;
  return out;
}

}  // namespace vorn
