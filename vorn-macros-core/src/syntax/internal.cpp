/*
 * Implements the helpers shared by the syntax parsers. DepthGuard objects count live recursive
 * parses in one counter per thread. The peek functions look ahead without consuming, while the
 * parse functions advance the stream.
 */
#include "syntax/internal.h"

namespace vorn::macros::syntax::detail {
namespace {

thread_local int depth = 0;

}  // namespace

// Counts even when the limit is passed, so that the destructor's decrement stays balanced. With a
// limit of 128, the 129th nested guard is the first that is not ok().
DepthGuard::DepthGuard() { ++depth; }
DepthGuard::~DepthGuard() { --depth; }
bool DepthGuard::ok() const { return depth <= kMaxDepth; }

TokenStream consumed_since(const ParseStream& in, const ParseStream& from) {
  TokenStream tokens = in.since(from);
  if (tokens.empty()) return tokens;
  const Punct* last = tokens[tokens.size() - 1].punct();
  if (last == nullptr || last->spacing == Spacing::Alone) return tokens;
  std::vector<TokenTree> trees = tokens.trees();
  trees.back() = Punct{last->ch, Spacing::Alone, last->span};
  return TokenStream(std::move(trees));
}

bool peek_path_ident(const ParseStream& in, size_t n) {
  const TokenTree* t = in.peek(n);
  if (t == nullptr || t->ident() == nullptr) return false;
  const Ident& id = *t->ident();
  return is_plain_ident(id) || id.name == "self" || id.name == "Self" || id.name == "super" || id.name == "crate";
}

bool peek_path_sep(const ParseStream& in) { return in.peek_punct("::"); }

bool peek_lifetime_at(const ParseStream& in, size_t n) {
  const TokenTree* quote = in.peek(n);
  const TokenTree* name = in.peek(n + 1);
  return quote != nullptr && quote->is_punct('\'') && quote->punct()->spacing == Spacing::Joint &&
         name != nullptr && name->ident() != nullptr;
}

ParseResult<Ident> parse_lifetime_ident(ParseStream& in) {
  TokenStream lt = VORN_TRY(in.parse_lifetime());
  // Token 0 is the quote, token 1 the name.
  return *lt[1].ident();
}

ParseResult<Group> parse_block(ParseStream& in) { return in.parse_group(Delimiter::Brace); }

}  // namespace vorn::macros::syntax::detail
