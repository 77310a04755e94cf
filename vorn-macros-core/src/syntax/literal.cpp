/*
 * Decodes the source text of one literal token into a LitValue: kind, value, suffix and, for
 * integers that fit, a 64-bit number. decode_literal chooses a decoder by the first characters and
 * strips a `b` or `c` prefix before passing the rest on. The quoted forms find the closing quote
 * first, then unescape the body unless it is raw, and treat what follows as the suffix. These
 * functions report failure as a reason string, whereas parse_lit_str and parse_lit_bool work on a
 * token stream and report errors at its current token.
 */
#include "vorn/macros/syntax/literal.h"

#include <unicode/utf8.h>

#include <fmt/format.h>

#include "vorn/core/text.h"

namespace vorn::macros::syntax {

namespace {

using LitKind = LitValue::Kind;
using Failure = Unexpected<std::string>;

Failure fail(std::string why) { return {std::move(why)}; }

bool is_hex(char c) { return hex_value(c) >= 0; }

// REQUIRES: `cp` is a Unicode scalar value.
void append_utf8(std::string& out, uint32_t cp) {
  // Four bytes is the longest UTF-8 sequence. The macro does no checks of its own, so the range
  // test in unescape has to come before this call.
  uint8_t buf[4];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(cp));
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

bool is_ident_char(char c) {
  // Setting bit 0x20 folds upper case onto lower case: `A` (0x41) becomes `a` (0x61). Bytes from
  // 0x80 up are parts of multi-byte UTF-8 characters and are accepted without decoding them.
  return c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Splits `"..."suffix` at the closing quote found by `end`; the suffix must be identifier-like.
Expected<std::string_view, std::string> take_suffix(std::string_view rest) {
  // An empty rest passes and means there is no suffix.
  for (char c : rest) {
    if (!is_ident_char(c)) return fail("invalid literal suffix");
  }
  return rest;
}

// The body between the quotes of a non-raw literal, decoded. `bytes`: byte string rules
// (`\xFF`, no `\u`); `quote`: the closing quote character.
Expected<std::string, std::string> unescape(std::string_view body, bool bytes) {
  std::string out;
  out.reserve(body.size());  // no escape decodes to more bytes than it is written with
  for (size_t i = 0; i < body.size();) {
    // The run of characters up to the next escape or bare CR is taken as it is.
    size_t run = i;
    // A CR directly before LF belongs to the run and is copied unchanged; any other CR stops the
    // run and is rejected below.
    while (run < body.size() && body[run] != '\\' &&
           (body[run] != '\r' || (run + 1 < body.size() && body[run + 1] == '\n'))) {
      ++run;
    }
    out.append(body.data() + i, run - i);
    i = run;
    if (i >= body.size()) break;
    if (body[i] == '\r') return fail("bare CR in literal");
    if (i + 1 >= body.size()) return fail("unterminated escape");
    char e = body[i + 1];
    // From here `i` is just past the escape letter, and the cases that read more input advance it
    // themselves.
    i += 2;
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case '0': out += '\0'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'x': {
        if (i + 2 > body.size() || !is_hex(body[i]) || !is_hex(body[i + 1])) return fail("invalid \\x escape");
        // For example `\x41` gives 4 * 16 + 1 = 65, the letter A. Outside byte strings the limit
        // is 0x7f, since a larger single byte would not be valid UTF-8 by itself.
        int v = hex_value(body[i]) * 16 + hex_value(body[i + 1]);
        if (!bytes && v > 0x7f) return fail("out of range hex escape");
        out += static_cast<char>(v);
        i += 2;
        break;
      }
      case 'u': {
        if (bytes) return fail("unicode escape in byte string");
        if (i >= body.size() || body[i] != '{') return fail("invalid unicode escape");
        uint32_t cp = 0;
        int digits = 0;
        ++i;
        for (; i < body.size() && body[i] != '}'; ++i) {
          if (body[i] == '_') continue;
          if (!is_hex(body[i]) || ++digits > 6) return fail("invalid unicode escape");
          cp = cp * 16 + static_cast<uint32_t>(hex_value(body[i]));
        }
        if (i >= body.size() || digits == 0) return fail("invalid unicode escape");
        ++i;
        // Rejects surrogates and values past the last code point, which append_utf8 requires of
        // its caller.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail("invalid unicode escape");
        append_utf8(out, cp);
        break;
      }
      case '\n':
      case '\r':
        // Line continuation: skip the newline and the whitespace that follows.
        while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r')) ++i;
        break;
      default:
        return fail("unknown character escape");
    }
  }
  return out;
}

// `"..."` or `r#"..."#` (the prefix letters already removed) with a suffix.
Expected<LitValue, std::string> decode_quoted(std::string_view text, LitKind kind, bool bytes) {
  LitValue v;
  v.kind = kind;
  if (!text.empty() && text[0] == 'r') {
    v.raw = true;
    // An index that starts after the `r`, so the number of hashes is one less.
    size_t hashes = 1;
    while (hashes < text.size() && text[hashes] == '#') ++hashes;
    size_t n = hashes - 1;
    if (hashes >= text.size() || text[hashes] != '"') return fail("invalid raw string");
    // The body ends at the first quote followed by as many hashes as were opened. In `r#"a"b"#`
    // the inner quote is followed by `b`, so the search goes on and the value is `a"b`, copied
    // without unescaping.
    std::string closing = "\"" + std::string(n, '#');
    size_t end = text.find(closing, hashes + 1);
    if (end == std::string_view::npos) return fail("unterminated raw string");
    v.value = std::string(text.substr(hashes + 1, end - hashes - 1));
    v.suffix = std::string(VORN_TRY(take_suffix(text.substr(end + closing.size()))));
    return v;
  }
  if (text.empty() || text[0] != '"') return fail("invalid string literal");
  // A backslash skips two characters, so an escaped quote does not end the scan. In `"a\"b"` the
  // index goes 1, 2, 4, 5 and stops at the last quote. A backslash at the very end pushes it past
  // the text, which counts as unterminated.
  size_t end = 1;
  while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
  if (end >= text.size()) return fail("unterminated string literal");
  v.value = VORN_TRY(unescape(text.substr(1, end - 1), bytes));
  v.suffix = std::string(VORN_TRY(take_suffix(text.substr(end + 1))));
  return v;
}

Expected<LitValue, std::string> decode_char(std::string_view text, LitKind kind) {
  LitValue v;
  v.kind = kind;
  // Starts after the opening quote, which both callers have already checked for.
  size_t end = 1;
  while (end < text.size() && text[end] != '\'') end += text[end] == '\\' ? 2 : 1;
  if (end >= text.size()) return fail("unterminated character literal");
  v.value = VORN_TRY(unescape(text.substr(1, end - 1), kind == LitKind::Byte));
  size_t chars = 0;
  // Counts the bytes that are not UTF-8 continuation bytes, which gives the number of characters:
  // a two-byte `é` counts as 1. A byte literal is measured in bytes instead, so `é` is refused
  // there, and an empty literal fails either way.
  for (unsigned char c : v.value) chars += (c & 0xC0) != 0x80 ? 1 : 0;
  if (kind == LitKind::Byte ? v.value.size() != 1 : chars != 1) return fail("character literal must hold one character");
  v.suffix = std::string(VORN_TRY(take_suffix(text.substr(end + 1))));
  return v;
}

Expected<LitValue, std::string> decode_number(std::string_view text) {
  LitValue v;
  v.kind = LitKind::Int;
  size_t i = 0;
  if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b')) {
    v.radix = text[1] == 'x' ? 16 : text[1] == 'o' ? 8 : 2;
    i = 2;
  }
  auto is_digit = [&](char c) {
    if (v.radix == 16) return is_hex(c);
    return c >= '0' && c < static_cast<char>('0' + std::min(v.radix, 10u));
  };
  // Collects the digits without underscores and stops at the first character that cannot continue
  // the number, leaving `i` at the start of the suffix: `1_000u8` gives the value `1000` and the
  // suffix `u8`.
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') continue;
    if (v.radix == 10 && (c >= '0' && c <= '9')) {
      v.value += c;
    } else if (v.radix != 10 && is_digit(c)) {
      // Points and exponents are looked for only in decimal, so `0x1e5` is the integer 485 and not
      // a float.
      v.value += c;
    } else if (v.radix == 10 && c == '.' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9' &&
               v.kind == LitKind::Int) {
      // The kind test allows one point only. In `1.2.3` the second point ends the loop and then
      // fails as a suffix.
      v.kind = LitKind::Float;
      v.value += c;
    } else if (v.radix == 10 && c == '.' && i + 1 == text.size() && v.kind == LitKind::Int) {
      v.kind = LitKind::Float;  // `1.`
      v.value += c;
    } else if (v.radix == 10 && (c == 'e' || c == 'E') && !v.value.empty()) {
      // Looks past an optional sign and underscores for a digit before accepting the `e` as an
      // exponent. `1e-3` becomes a float, while in `1em` the whole `em` is the suffix.
      size_t j = i + 1;
      if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
      while (j < text.size() && text[j] == '_') ++j;
      if (j >= text.size() || text[j] < '0' || text[j] > '9') break;  // the suffix starts here
      v.kind = LitKind::Float;
      v.value += 'e';
      // The sign is copied here because the main loop would stop at it; the exponent's digits are
      // left to that loop.
      if (text[i + 1] == '+' || text[i + 1] == '-') v.value += text[++i];
    } else {
      break;
    }
  }
  // Catches a prefix without digits, such as `0x`.
  if (v.value.empty()) return fail("invalid number literal");
  v.suffix = std::string(VORN_TRY(take_suffix(text.substr(i))));
  if (v.suffix == "f32" || v.suffix == "f64") {
    // Reached by octal and binary literals such as `0b1f32`. In hex, `f32` has already been read
    // as digits.
    if (v.radix != 10) return fail("float suffix on a non-decimal literal");
    v.kind = LitKind::Float;
  }
  if (v.kind == LitKind::Int) {
    uint64_t n = 0;
    bool fits = true;
    for (char c : v.value) {
      uint64_t d = static_cast<uint64_t>(hex_value(c));
      // Tests for overflow before multiplying, so `n` cannot wrap. 18446744073709551615 still
      // fits; one more does not, and then int_value is left unset while `value` keeps the digits.
      if (n > (UINT64_MAX - d) / v.radix) {
        fits = false;
        break;
      }
      n = n * v.radix + d;
    }
    if (fits) v.int_value = n;
  }
  return v;
}

}  // namespace

Expected<LitValue, std::string> decode_literal(std::string_view text) {
  if (text.empty()) return fail("empty literal");
  char c = text[0];
  // Checks the character after `r` as well, so other text that begins with `r` falls through to
  // the final error.
  if (c == '"' || (c == 'r' && text.size() > 1 && (text[1] == '"' || text[1] == '#'))) {
    return decode_quoted(text, LitKind::Str, false);
  }
  if (c == 'b' && text.size() > 1) {
    if (text[1] == '\'') return decode_char(text.substr(1), LitKind::Byte);
    if (text[1] == '"' || text[1] == 'r') return decode_quoted(text.substr(1), LitKind::ByteStr, true);
  }
  if (c == 'c' && text.size() > 1 && (text[1] == '"' || text[1] == 'r')) {
    return decode_quoted(text.substr(1), LitKind::CStr, false);
  }
  if (c == '\'') return decode_char(text, LitKind::Char);
  // A sign is not part of the literal, so text starting with `-` is invalid.
  if (c >= '0' && c <= '9') return decode_number(text);
  return fail("invalid literal");
}

ParseResult<std::string> parse_lit_str(ParseStream& in) {
  const TokenTree* t = in.peek();
  if (t != nullptr && t->literal() != nullptr) {
    auto v = decode_literal(t->literal()->text);
    // Byte and C strings, and strings with a suffix, are refused. Nothing is consumed before this
    // check passes, so on failure the stream still stands at the token the error names.
    if (v && v->kind == LitValue::Kind::Str && v->suffix.empty()) {
      in.next();
      return std::move(v->value);
    }
  }
  return unexpected(in.error("expected string literal"));
}

ParseResult<bool> parse_lit_bool(ParseStream& in) {
  if (in.peek_ident("true") || in.peek_ident("false")) {
    // `true` and `false` arrive as identifiers, not as literal tokens.
    return in.next().ident()->name == "true";
  }
  return unexpected(in.error("expected boolean literal"));
}

}  // namespace vorn::macros::syntax
