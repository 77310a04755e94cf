#include "derives/case_style.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace vorn::macros::derives {

namespace {

constexpr UChar32 kCapitalSigma = 0x03A3;
constexpr UChar32 kSmallSigma = 0x03C3;
constexpr UChar32 kFinalSigma = 0x03C2;

// One code point of the name with the bytes it was written with (a byte that is not UTF-8 is a
// code point of its own, with `cp` negative).
struct Char {
  UChar32 cp;
  std::string_view bytes;
};

std::vector<Char> decode(std::string_view s) {
  std::vector<Char> out;
  int32_t i = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    out.push_back({c, s.substr(static_cast<size_t>(start), static_cast<size_t>(i - start))});
  }
  return out;
}

bool is_alphanumeric(UChar32 c) {
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  int8_t t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

bool is_lower(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_LOWERCASE); }
bool is_upper(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_UPPERCASE); }
bool is_cased(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_CASED); }
bool is_case_ignorable(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE); }

void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, U8_MAX_LENGTH, c, error);
  if (!error) out.append(buf, static_cast<size_t>(len));
}

// The full (possibly multi-character) case mapping of one code point, in the root locale. Mapped
// alone, a capital sigma always becomes the small sigma.
void append_mapped(std::string& out, const Char& ch, bool upper) {
  if (ch.cp < 0) {
    out += ch.bytes;
    return;
  }
  UChar src[U16_MAX_LENGTH];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, ch.cp);
  UChar dst[8];  // the longest full case mapping is three code points
  UErrorCode status = U_ZERO_ERROR;
  int32_t dst_len = upper ? u_strToUpper(dst, 8, src, src_len, "", &status)
                          : u_strToLower(dst, 8, src, src_len, "", &status);
  if (U_FAILURE(status)) {
    out += ch.bytes;
    return;
  }
  for (int32_t i = 0; i < dst_len;) {
    UChar32 c;
    U16_NEXT(dst, i, dst_len, c);
    append_utf8(out, c);
  }
}

// Final_Sigma of the Unicode standard: a cased letter before position `i` and none after it,
// case-ignorable characters skipped on both sides.
bool final_sigma_at(const std::vector<Char>& s, size_t i) {
  size_t j = i;
  bool cased_before = false;
  while (j > 0) {
    UChar32 c = s[--j].cp;
    if (is_case_ignorable(c)) continue;
    cased_before = is_cased(c);
    break;
  }
  if (!cased_before) return false;
  for (size_t k = i + 1; k < s.size(); ++k) {
    UChar32 c = s[k].cp;
    if (is_case_ignorable(c)) continue;
    return !is_cased(c);
  }
  return true;
}

std::string whole_name(const std::vector<Char>& s, bool upper) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!is_alphanumeric(s[i].cp)) {
      out += s[i].bytes;
    } else if (!upper && s[i].cp == kCapitalSigma) {
      append_utf8(out, final_sigma_at(s, i) ? kFinalSigma : kSmallSigma);
    } else {
      append_mapped(out, s[i], upper);
    }
  }
  return out;
}

using Word = std::vector<Char>;

// Words of `s` by the splitting rules: segments between non-alphanumeric characters, cut where a
// lower-case run meets a capital and before the last capital of an upper-case run that goes on
// in lower case. Uncased characters join the word they stand in and carry the case mode across.
std::vector<Word> split_words(const std::vector<Char>& s) {
  enum class Mode { None, Lower, Upper };
  std::vector<Word> words;
  size_t i = 0;
  while (i < s.size()) {
    if (!is_alphanumeric(s[i].cp)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < s.size() && is_alphanumeric(s[end].cp)) ++end;
    size_t start = i;
    Mode mode = Mode::None;
    for (size_t k = i; k + 1 < end; ++k) {
      UChar32 c = s[k].cp;
      UChar32 next = s[k + 1].cp;
      Mode new_mode = is_lower(c) ? Mode::Lower : is_upper(c) ? Mode::Upper : mode;
      if (new_mode == Mode::Lower && is_upper(next)) {
        words.emplace_back(s.begin() + static_cast<ptrdiff_t>(start), s.begin() + static_cast<ptrdiff_t>(k + 1));
        start = k + 1;
        mode = Mode::None;
      } else if (mode == Mode::Upper && is_upper(c) && is_lower(next)) {
        words.emplace_back(s.begin() + static_cast<ptrdiff_t>(start), s.begin() + static_cast<ptrdiff_t>(k));
        start = k;
        mode = Mode::None;
      } else {
        mode = new_mode;
      }
    }
    words.emplace_back(s.begin() + static_cast<ptrdiff_t>(start), s.begin() + static_cast<ptrdiff_t>(end));
    i = end;
  }
  return words;
}

// A capital sigma that ends the word becomes the final sigma; no other context is looked at.
void append_lower_word(std::string& out, const Word& w, size_t from = 0) {
  for (size_t i = from; i < w.size(); ++i) {
    if (w[i].cp == kCapitalSigma && i + 1 == w.size()) {
      append_utf8(out, kFinalSigma);
    } else {
      append_mapped(out, w[i], false);
    }
  }
}

void append_upper_word(std::string& out, const Word& w) {
  for (const Char& c : w) append_mapped(out, c, true);
}

void append_capitalised_word(std::string& out, const Word& w) {
  if (w.empty()) return;
  append_mapped(out, w.front(), true);
  append_lower_word(out, w, 1);
}

std::string join_words(const std::vector<Char>& s, CaseStyle style) {
  std::string_view separator = style == CaseStyle::Snake || style == CaseStyle::ScreamingSnake ? "_"
                               : style == CaseStyle::Kebab                                      ? "-"
                                                                                                : "";
  std::string out;
  std::vector<Word> words = split_words(s);
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += separator;
    switch (style) {
      case CaseStyle::Snake:
      case CaseStyle::Kebab:
        append_lower_word(out, words[i]);
        break;
      case CaseStyle::ScreamingSnake:
        append_upper_word(out, words[i]);
        break;
      case CaseStyle::Camel:
        if (i == 0) {
          append_lower_word(out, words[i]);
        } else {
          append_capitalised_word(out, words[i]);
        }
        break;
      case CaseStyle::Pascal:
        append_capitalised_word(out, words[i]);
        break;
      case CaseStyle::Lower:
      case CaseStyle::Upper:
        break;  // whole-name styles, handled by the caller
    }
  }
  return out;
}

}  // namespace

std::optional<CaseStyle> parse_case_style(std::string_view text) {
  for (const CaseStyleName& n : kCaseStyles) {
    if (n.text == text) return n.style;
  }
  return std::nullopt;
}

std::string rename_all(std::string_view name, CaseStyle style) {
  std::vector<Char> chars = decode(name);
  switch (style) {
    case CaseStyle::Lower:
      return whole_name(chars, false);
    case CaseStyle::Upper:
      return whole_name(chars, true);
    default:
      return join_words(chars, style);
  }
}

}  // namespace vorn::macros::derives
