#include "derives/type_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include "vorn/macros/syntax/parse_syntax.h"

namespace vorn::macros::derives {

namespace {

constexpr std::string_view kPunctChars = "=<>!~+-*/%^&|@.,;:#$?";

// Tokenizes the text of a type: identifiers (also raw and non-ASCII), lifetimes, punctuation,
// groups, and number, string and character literals (as their source text).
class TypeLexer {
 public:
  TypeLexer(std::string_view s, Span span) : s_(s), span_(span) {}

  ParseResult<TokenStream> lex() {
    TokenStream out = VORN_TRY(lex_until(0));
    if (i_ < s_.size()) return unexpected(SpannedError(span_, "unexpected closing delimiter"));
    return out;
  }

 private:
  static constexpr int kMaxDepth = 64;

  ParseResult<TokenStream> lex_until(char close, int depth = 0) {
    if (depth > kMaxDepth) return unexpected(SpannedError(span_, "type nested too deeply"));
    TokenStream out;
    for (;;) {
      while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
      if (i_ >= s_.size()) {
        if (close != 0) return unexpected(SpannedError(span_, "unclosed delimiter"));
        return out;
      }
      char c = s_[i_];
      if (c == ')' || c == ']' || c == '}') {
        if (c != close) return unexpected(SpannedError(span_, "unexpected closing delimiter"));
        ++i_;
        return out;
      }
      if (c == '(' || c == '[' || c == '{') {
        ++i_;
        char want = c == '(' ? ')' : c == '[' ? ']' : '}';
        Delimiter d = c == '(' ? Delimiter::Parenthesis : c == '[' ? Delimiter::Bracket : Delimiter::Brace;
        TokenStream inner = VORN_TRY(lex_until(want, depth + 1));
        out.push(make_group(d, std::move(inner), span_));
        continue;
      }
      VORN_TRY(lex_token(out));
    }
  }

  ParseResult<void> lex_token(TokenStream& out) {
    char c = s_[i_];
    if (c == '\'') return lex_quote(out);
    if (c == '"') return lex_quoted_literal(out, '"', i_);
    if (c >= '0' && c <= '9') {
      size_t start = i_;
      while (i_ < s_.size() && (ident_continue_at(i_) || s_[i_] == '.')) ++i_;
      out.push(Literal{std::string(s_.substr(start, i_ - start)), span_});
      return {};
    }
    if (c == 'r' && i_ + 2 < s_.size() && s_[i_ + 1] == '#' && ident_start_at(i_ + 2)) {
      i_ += 2;
      out.push(Ident{ident_text(), true, span_});
      return {};
    }
    if (ident_start_at(i_)) {
      out.push(Ident{ident_text(), false, span_});
      return {};
    }
    if (kPunctChars.find(c) != std::string_view::npos) {
      ++i_;
      bool joint = i_ < s_.size() && kPunctChars.find(s_[i_]) != std::string_view::npos;
      out.push(Punct{c, joint ? Spacing::Joint : Spacing::Alone, span_});
      return {};
    }
    size_t next;
    code_point_at(i_, &next);
    return unexpected(SpannedError(span_, fmt::format("unexpected character `{}` in type", s_.substr(i_, next - i_))));
  }

  // A lifetime (`'a`, `'_`) or a character literal (`'x'`, `'\n'`).
  ParseResult<void> lex_quote(TokenStream& out) {
    size_t start = i_;
    if (i_ + 1 < s_.size() && ident_start_at(i_ + 1)) {
      size_t save = i_;
      ++i_;
      std::string name = ident_text();
      if (i_ >= s_.size() || s_[i_] != '\'') {
        out.push(Punct{'\'', Spacing::Joint, span_});
        out.push(Ident{std::move(name), false, span_});
        return {};
      }
      i_ = save;
    }
    return lex_quoted_literal(out, '\'', start);
  }

  ParseResult<void> lex_quoted_literal(TokenStream& out, char quote, size_t start) {
    ++i_;
    while (i_ < s_.size() && s_[i_] != quote) i_ += s_[i_] == '\\' ? 2 : 1;
    if (i_ >= s_.size()) return unexpected(SpannedError(span_, "unterminated literal"));
    ++i_;
    out.push(Literal{std::string(s_.substr(start, i_ - start)), span_});
    return {};
  }

  UChar32 code_point_at(size_t i, size_t* next) const {
    auto n = static_cast<int32_t>(s_.size());
    auto k = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s_.data()), k, n, c);
    *next = static_cast<size_t>(k);
    return c;
  }
  bool ident_start_at(size_t i) const {
    size_t next;
    UChar32 c = code_point_at(i, &next);
    return c == '_' || (c >= 0 && u_hasBinaryProperty(c, UCHAR_XID_START));
  }
  bool ident_continue_at(size_t i) const {
    size_t next;
    UChar32 c = code_point_at(i, &next);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_XID_CONTINUE);
  }
  std::string ident_text() {
    size_t start = i_;
    while (i_ < s_.size() && ident_continue_at(i_)) {
      size_t next;
      code_point_at(i_, &next);
      i_ = next;
    }
    return std::string(s_.substr(start, i_ - start));
  }

  std::string_view s_;
  Span span_;
  size_t i_ = 0;
};

}  // namespace

ParseResult<syntax::Type> parse_type_text(std::string_view text, Span span) {
  TokenStream tokens = VORN_TRY(TypeLexer(text, span).lex());
  ParseStream in(tokens, span);
  auto ty = syntax::parse_type(in);
  if (!ty) return unexpected(SpannedError(span, ty.error().message()));
  if (auto end = in.expect_end(); !end) return unexpected(SpannedError(span, end.error().message()));
  return ty;
}

}  // namespace vorn::macros::derives
