#pragma once
// ParseStream: a cursor over one token stream (the whole macro input or one group's contents).
// Copying a stream forks it; the tokens it walks must outlive it. Errors at the current position
// point at the next token, or, at the end, at the stream's scope with the prefix
// "unexpected end of input, ".
//
// Invisible groups (Delimiter::None, as a declarative macro wraps a `$e:expr`) are transparent:
// peeking and consuming look through them, except peek_group(Delimiter::None) and
// parse_group(Delimiter::None), which see the group itself.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/small_vec.h"
#include "vorn/macros/error.h"
#include "vorn/macros/token.h"

namespace vorn::macros {

// Whether `name` is one of the words (`_` among them) that parse_ident takes only as a raw
// identifier.
bool is_keyword(std::string_view name);

// Whether parse_ident takes `ident`: a raw identifier, or one that is not a keyword.
inline bool is_plain_ident(const Ident& ident) { return ident.raw || !is_keyword(ident.name); }

class ParseStream {
 public:
  // `scope`: where end-of-input errors point (the call site at the top, a group's close span inside).
  explicit ParseStream(const TokenStream& tokens, Span scope = Span::call_site());

  bool empty() const;
  // The number of tokens consumed so far: forks of one stream compare their progress with it.
  size_t position() const { return consumed_; }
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

  // "expected identifier"; a keyword gives "expected identifier, found keyword `kw`". Raw
  // identifiers are always accepted.
  ParseResult<Ident> parse_ident();
  ParseResult<Ident> parse_keyword(std::string_view kw);  // "expected `kw`"
  // Consumes the punctuation `op`; returns the span of its first character. "expected `op`"
  ParseResult<Span> parse_punct(std::string_view op);
  ParseResult<Literal> parse_literal();  // "expected literal"
  // Consumes a group with delimiter `d` and returns it. "expected parentheses" etc.
  ParseResult<Group> parse_group(Delimiter d);
  // Consumes a lifetime and returns its tokens (`'` and the identifier).
  ParseResult<TokenStream> parse_lifetime();  // "expected lifetime"
  // Like parse_ident, but also accepts keywords and `_` is still rejected.
  ParseResult<Ident> parse_any_ident();

  // A stream over a group's contents, scoped at its closing delimiter.
  static ParseStream content(const Group& g);

  // The tokens from `from` (a fork of this stream taken earlier) up to this position.
  TokenStream since(const ParseStream& from) const;
  // The remaining tokens; the stream is then empty.
  TokenStream take_rest();

  // Fails with "unexpected token" at the next token unless the stream is empty.
  ParseResult<void> expect_end() const;

 private:
  struct Frame {
    const TokenStream* tokens;
    size_t pos;
  };
  const TokenTree* raw_current() const;
  void enter_invisible();
  void advance_raw();

  // [0] is the stream itself, the rest are entered invisible groups; inline, so that forking a
  // stream allocates nothing.
  SmallVec<Frame, 4> frames_;
  Span scope_;
  size_t consumed_ = 0;
};

}  // namespace vorn::macros
