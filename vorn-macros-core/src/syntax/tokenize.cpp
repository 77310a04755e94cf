/*
 * Turns source text into nested token trees. The lexer alternates between skipping white space and
 * comments and taking one token at pos_, and appends each tree to the top frame of stack_. An
 * opening delimiter pushes a frame, and its closer folds that frame into a single Group in the
 * frame below. Literals are only delimited here and keep their source spelling, suffix included.
 * Errors travel as a thrown LexError, which tokenize turns into a returned message.
 */
#include "vorn/macros/syntax/tokenize.h"

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "vorn/core/text.h"

namespace vorn::macros::syntax {
namespace {

constexpr std::string_view kInvisibleOpen = "\u27E6";
constexpr std::string_view kInvisibleClose = "\u27E7";
// Each of these becomes a Punct of one character. The quotes are absent because they start
// literals or lifetimes.
constexpr std::string_view kOperators = "~!@#$%^&*-=+|;:,.<>/?";

bool is_op(char c) { return kOperators.find(c) != std::string_view::npos; }
bool is_ascii_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ascii_ident_continue(char c) { return is_ascii_ident_start(c) || is_digit(c); }

struct LexError {
  std::string what;
  size_t at;
};

[[noreturn]] void fail(std::string_view what, size_t at) { throw LexError{std::string(what), at}; }

// A group whose closing delimiter has not been reached yet, with the tokens gathered so far.
struct Frame {
  Delimiter delimiter;
  char close;  // 0 for an invisible group
  Span span;
  Span open;
  std::vector<TokenTree> tokens;
};

class Lexer {
 public:
  Lexer(std::string_view src, const TokenizeOptions& options) : src_(src), options_(options) {
    // The bottom frame collects the top-level tokens. close() refuses to pop it, so stack_.back()
    // is valid throughout.
    stack_.push_back({Delimiter::None, 0, {}, {}, {}});
  }

  TokenStream run() {
    while (true) {
      skip_space_and_comments();
      if (pos_ >= src_.size()) break;
      token();
    }
    if (stack_.size() != 1) fail("unclosed delimiter", pos_);
    return TokenStream(std::move(stack_.back().tokens));
  }

 private:
  // The byte length of the identifier character at `i` (an XID_Start character or `_` when
  // `start`, else an XID_Continue character); 0 when there is none.
  size_t ident_char(size_t i, bool start) const {
    if (i >= src_.size()) return 0;
    char b = src_[i];
    if (static_cast<unsigned char>(b) < 0x80) return (start ? is_ascii_ident_start(b) : is_ascii_ident_continue(b)) ? 1 : 0;
    UChar32 c = 0;
    auto j = static_cast<int32_t>(i);
    // U8_NEXT moves j past the sequence and sets c negative when it is ill-formed, so broken UTF-8
    // counts as no identifier character.
    U8_NEXT(reinterpret_cast<const uint8_t*>(src_.data()), j, static_cast<int32_t>(src_.size()), c);
    if (c < 0 || !u_hasBinaryProperty(c, start ? UCHAR_XID_START : UCHAR_XID_CONTINUE)) return 0;
    return static_cast<size_t>(j) - i;
  }

  // The character at `i` as text, for messages.
  std::string char_at(size_t i) const {
    size_t n = 1;
    auto lead = static_cast<unsigned char>(src_[i]);
    if (lead >= 0xF0) n = 4;
    else if (lead >= 0xE0) n = 3;
    else if (lead >= 0xC0) n = 2;
    return std::string(src_.substr(i, n));
  }

  // With numbering on, each call uses up an id, so the order of calls decides the numbers.
  // Otherwise all tokens share the caller's span.
  Span fresh() { return options_.numbered ? Span{next_id_++} : options_.span; }
  // Yields NUL past the end, which lets callers look ahead without a bounds check.
  char at(size_t i) const { return pos_ + i < src_.size() ? src_[pos_ + i] : '\0'; }
  bool starts(std::string_view s) const { return src_.substr(pos_, s.size()) == s; }
  void push(TokenTree t) { stack_.back().tokens.push_back(std::move(t)); }

  void skip_space_and_comments() {
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (starts("///") && !starts("////")) {
        // Four or more slashes make an ordinary comment and fall through to the `//` branch.
        doc_comment(3, false);
      } else if (starts("//!")) {
        doc_comment(3, true);
      } else if (starts("//")) {
        while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
      } else if (starts("/*")) {
        block_comment();
      } else {
        break;
      }
    }
  }

  void block_comment() {
    size_t start = pos_;
    int depth = 0;
    while (pos_ < src_.size()) {
      if (starts("/*")) {
        ++depth;
        pos_ += 2;
      } else if (starts("*/")) {
        pos_ += 2;
        if (--depth == 0) return;
      } else {
        ++pos_;
      }
    }
    fail("unterminated block comment", start);
  }

  // `/// text` becomes `#[doc = " text"]` (`#![doc = ...]` for `//!`), every token at one span.
  void doc_comment(size_t prefix, bool inner) {
    pos_ += prefix;
    size_t end = src_.find('\n', pos_);
    if (end == std::string_view::npos) end = src_.size();
    std::string_view text = src_.substr(pos_, end - pos_);
    // Stops on the newline, which the skipping loop then consumes as white space.
    pos_ = end;
    std::string lit = "\"";
    for (char c : text) {
      // Quotes and backslashes are escaped so that the literal decodes back to the comment's text:
      // `/// a "b"` becomes `" a \"b\""`.
      if (c == '"' || c == '\\') lit += '\\';
      lit += c;
    }
    lit += '"';
    Span s = fresh();
    push(Punct{'#', inner ? Spacing::Joint : Spacing::Alone, s});
    if (inner) push(Punct{'!', Spacing::Alone, s});
    std::vector<TokenTree> body{Ident{"doc", false, s}, Punct{'=', Spacing::Alone, s}, Literal{lit, s}};
    push(Group{Delimiter::Bracket, std::make_shared<const TokenStream>(std::move(body)), s, s, s});
  }

  void open(Delimiter d, char close, size_t width) {
    // The size includes the bottom frame, so with max_depth 2 two groups may be open at once and
    // the third fails.
    if (stack_.size() > options_.max_depth) fail("delimiters nested too deeply", pos_);
    pos_ += width;
    // The group takes its id before the opening delimiter, and the closer's comes after the
    // contents. In `(a)` at the start of numbered input they are 2 for the group, 3 for `(`, 4 for
    // `a` and 5 for `)`.
    Span span = fresh();
    Span open_span = fresh();
    stack_.push_back({d, close, span, open_span, {}});
  }

  void close(char ch, size_t width) {
    // The size test is needed because the bottom frame also has a close of 0, and a stray
    // invisible closer would match it.
    if (stack_.size() == 1 || stack_.back().close != ch) fail("unexpected closing delimiter", pos_);
    pos_ += width;
    // The frame leaves the stack before push runs, so that the finished group lands in its parent.
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    push(Group{f.delimiter, std::make_shared<const TokenStream>(std::move(f.tokens)), f.span, f.open, fresh()});
  }

  void token() {
    char c = src_[pos_];
    if (options_.invisible_markers && starts(kInvisibleOpen)) return open(Delimiter::None, 0, kInvisibleOpen.size());
    if (options_.invisible_markers && starts(kInvisibleClose)) return close(0, kInvisibleClose.size());
    switch (c) {
      case '(': return open(Delimiter::Parenthesis, ')', 1);
      case '[': return open(Delimiter::Bracket, ']', 1);
      case '{': return open(Delimiter::Brace, '}', 1);
      case ')': case ']': case '}': return close(c, 1);
      default: break;
    }
    if (c == '\'') return quote();
    if (c == '"') return literal_from(pos_, string_end(pos_));
    if (is_digit(c)) return number();
    // Raw identifiers are tried before raw strings. In `r#"x"#` the character after `#` is a
    // quote, so the text goes on to the literal branch.
    if (c == 'r' && at(1) == '#' && ident_char(pos_ + 2, true) != 0) {
      pos_ += 2;
      return ident(true);
    }
    // Has to precede the identifier branch, which would split `b"x"` into the name `b` and a
    // string.
    if (size_t end = prefixed_literal_end(); end != 0) return literal_from(pos_, end);
    if (ident_char(pos_, true) != 0) return ident(false);
    if (is_op(c)) {
      ++pos_;
      // pos_ is already past c, so at(0) is the following character. `<=` gives a joint `<` and
      // then `=`, while `< =` gives two that stand alone.
      push(Punct{c, is_op(at(0)) ? Spacing::Joint : Spacing::Alone, fresh()});
      return;
    }
    fail("unexpected character `" + char_at(pos_) + "`", pos_);
  }

  void ident(bool raw) {
    size_t start = pos_;
    while (size_t n = ident_char(pos_, false)) pos_ += n;
    // For a raw identifier the caller has stepped over `r#`, so the name excludes it and the flag
    // records it.
    push(Ident{std::string(src_.substr(start, pos_ - start)), raw, fresh()});
  }

  void literal_from(size_t start, size_t end) {
    // A literal may carry a suffix (`"a"x`, `1u8`).
    while (size_t n = ident_char(end, false)) end += n;
    pos_ = end;
    push(Literal{std::string(src_.substr(start, end - start)), fresh()});
  }

  // The end of a `"..."` starting at `from`.
  size_t string_end(size_t from) const {
    for (size_t i = from + 1; i < src_.size(); ++i) {
      // Steps over the escaped byte, so the inner quote in `"a\"b"` does not end the string.
      if (src_[i] == '\\') ++i;
      else if (src_[i] == '"') return i + 1;
    }
    fail("unterminated literal", from);
  }

  // The end of `r#".."#` whose `r` is at `from`.
  size_t raw_string_end(size_t from) const {
    size_t i = from + 1, hashes = 0;
    while (i < src_.size() && src_[i] == '#') ++hashes, ++i;
    if (i >= src_.size() || src_[i] != '"') fail("malformed raw string", from);
    // Only a quote followed by the same number of hashes ends the literal: in `r#"a"b"#` the quote
    // before `b` is passed over.
    std::string close = "\"" + std::string(hashes, '#');
    size_t end = src_.find(close, i + 1);
    if (end == std::string_view::npos) fail("unterminated literal", from);
    return end + close.size();
  }

  size_t char_end(size_t from) const {
    size_t i = from + 1;
    if (i < src_.size() && src_[i] == '\\') i += 2;
    while (i < src_.size() && src_[i] != '\'') ++i;
    if (i >= src_.size()) fail("unterminated literal", from);
    return i + 1;
  }

  // b"..", b'..', br"..", c"..", cr"..", r"..": the literal's end, or 0 when none starts here.
  size_t prefixed_literal_end() const {
    size_t p = pos_;
    if (src_[p] == 'b' || src_[p] == 'c') {
      if (at(1) == '"') return string_end(p + 1);
      if (src_[p] == 'b' && at(1) == '\'') return char_end(p + 1);
      if (at(1) == 'r' && (at(2) == '"' || at(2) == '#')) return raw_string_end(p + 1);
      return 0;
    }
    if (src_[p] == 'r' && (at(1) == '"' || (at(1) == '#' && (at(2) == '"' || at(2) == '#'))))
      return raw_string_end(p);
    return 0;
  }

  // A character literal or a lifetime.
  void quote() {
    // A lifetime cannot begin with a backslash, so this must be a character literal.
    if (at(1) == '\\') return literal_from(pos_, char_end(pos_));
    size_t len = 1;  // the UTF-8 length of the character after the quote
    unsigned char lead = static_cast<unsigned char>(at(1));
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    // A quote right after one character settles it: `'a'` is a character, `'a` a lifetime.
    if (at(1 + len) == '\'') return literal_from(pos_, pos_ + len + 2);
    if (ident_char(pos_ + 1, true) == 0) fail("malformed lifetime", pos_);
    ++pos_;
    // A lifetime is two tokens, a joint `'` and then the name.
    push(Punct{'\'', Spacing::Joint, fresh()});
    ident(false);
  }

  void number() {
    size_t start = pos_;
    bool radix = at(0) == '0' && (at(1) == 'x' || at(1) == 'o' || at(1) == 'b');
    if (radix) pos_ += 2;
    auto digits = [&] {
      while (pos_ < src_.size() && (is_digit(src_[pos_]) || src_[pos_] == '_' ||
                                    (radix && std::isxdigit(static_cast<unsigned char>(src_[pos_])))))
        ++pos_;
    };
    digits();
    // The dot joins the number only if neither another dot nor a name follows. `1.5` and `1.` take
    // it, while `1..2` and `1.max(2)` leave it as punctuation.
    if (!radix && at(0) == '.' && at(1) != '.' && ident_char(pos_ + 1, true) == 0) {
      ++pos_;
      digits();
    }
    // Without digits after it, `e` is no exponent and is left for the suffix scan. The step of 2
    // covers `e` plus the sign or first digit.
    if (!radix && (at(0) == 'e' || at(0) == 'E') &&
        (is_digit(at(1)) || ((at(1) == '+' || at(1) == '-') && is_digit(at(2))))) {
      pos_ += 2;
      digits();
    }
    literal_from(start, pos_);
  }

  std::string_view src_;
  TokenizeOptions options_;
  size_t pos_ = 0;
  uint32_t next_id_ = 2;
  std::vector<Frame> stack_;
};

}  // namespace

// Catches only LexError, so other exceptions, such as a failed allocation, reach the caller.
Expected<TokenStream, std::string> tokenize(std::string_view source, const TokenizeOptions& options) {
  try {
    return Lexer(source, options).run();
  } catch (const LexError& e) {
    return unexpected(std::move(e.what));
  }
}

Expected<TokenStream, std::string> tokenize(std::string_view source, Span span) {
  return tokenize(source, TokenizeOptions{span, false, false});
}

}  // namespace vorn::macros::syntax
