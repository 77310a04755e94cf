#pragma once
// Decoding Rust literal tokens from their source text: strings, raw strings, byte strings,
// C strings, bytes, characters, integers and floats, with suffixes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/macros/parse.h"

namespace vorn::macros::syntax {

struct LitValue {
  enum class Kind { Str, ByteStr, CStr, Byte, Char, Int, Float };
  Kind kind = Kind::Str;
  // Str, Char: the UTF-8 text; ByteStr, CStr, Byte: the bytes; Int, Float: the digits without
  // `_` and without the radix prefix.
  std::string value;
  std::string suffix;          // `usize`, `f64`, ... or empty
  bool raw = false;            // r"..", br"..", cr".."
  std::optional<uint64_t> int_value;  // Int that fits in 64 bits
  unsigned radix = 10;         // Int
};

// The literal's value, or a short description of what is wrong with the text.
Expected<LitValue, std::string> decode_literal(std::string_view text);

// A string literal (plain or raw) without suffix: its value. "expected string literal"
ParseResult<std::string> parse_lit_str(ParseStream& in);
// `true` or `false`. "expected boolean literal"
ParseResult<bool> parse_lit_bool(ParseStream& in);

}  // namespace vorn::macros::syntax
