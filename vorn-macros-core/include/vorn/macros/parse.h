#pragma once
// ParseStream: a cursor over one token stream (the whole macro input or one group's contents).
// Copying a stream forks it; the tokens it walks must outlive it. Errors at the current position
// point at the next token, or, at the end, at the stream's scope with the prefix
// "unexpected end of input, ".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/macros/error.h"
#include "vorn/macros/token.h"

namespace vorn::macros {

class ParseStream {
 public:
  // `scope`: where end-of-input errors point (the call site at the top, a group's close span inside).
  explicit ParseStream(const TokenStream& tokens, Span scope = Span::call_site());

  bool empty() const { return pos_ >= tokens_->size(); }
  size_t position() const { return pos_; }
  Span scope() const { return scope_; }

  // The token `n` places ahead, or null past the end.
  const TokenTree* peek(size_t n = 0) const;
  // A non-raw identifier spelled `name` comes next.
  bool peek_ident(std::string_view name, size_t n = 0) const;
  // Any identifier (raw or not) comes next. Keywords count as identifiers here.
  bool peek_any_ident(size_t n = 0) const;
  // The punctuation `op` (one to three characters, all but the last joint) comes next.
  bool peek_punct(std::string_view op) const;
  bool peek_group(Delimiter d) const;
  bool peek_literal() const;
  // A lifetime (`'` joint, then an identifier) comes next.
  bool peek_lifetime() const;

  // REQUIRES: !empty().
  const TokenTree& next();
  // Skips `n` tokens.
  void advance(size_t n = 1);

  // The span of the next token, or the scope at the end.
  Span span() const;
  // An error at the current position, as described above.
  SpannedError error(std::string_view message) const;

  ParseResult<Ident> parse_ident();                      // "expected identifier"
  ParseResult<Ident> parse_keyword(std::string_view kw);  // "expected `kw`"
  // Consumes the punctuation `op`; returns the span of its first character. "expected `op`"
  ParseResult<Span> parse_punct(std::string_view op);
  ParseResult<Literal> parse_literal();  // "expected literal"
  // Consumes a group with delimiter `d` and returns it. "expected parentheses" etc.
  ParseResult<Group> parse_group(Delimiter d);
  // Consumes a lifetime and returns its tokens (`'` and the identifier).
  ParseResult<TokenStream> parse_lifetime();  // "expected lifetime"

  // A stream over a group's contents, scoped at its closing delimiter.
  static ParseStream content(const Group& g);

  // The tokens from `from` (a fork of this stream taken earlier) up to this position.
  TokenStream since(const ParseStream& from) const;
  // The remaining tokens; the stream is then empty.
  TokenStream take_rest();

  // Fails with "unexpected token" at the next token unless the stream is empty.
  ParseResult<void> expect_end() const;

 private:
  const TokenStream* tokens_;
  size_t pos_ = 0;
  Span scope_;
};

}  // namespace vorn::macros
