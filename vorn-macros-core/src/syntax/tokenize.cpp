#include "vorn/macros/syntax/tokenize.h"

#include "syntax/tokenize_internal.h"

namespace vorn::macros::syntax {
namespace {

// Every token at one span.
struct OneSpan {
  static constexpr bool invisible_groups = false;
  Span span;
  Span fresh() const { return span; }
};

// Deeper groups fail: text from a user's string would otherwise build trees deep enough to
// exhaust the stack of the code that walks them.
constexpr size_t kMaxDepth = 256;

}  // namespace

Expected<TokenStream, std::string> tokenize(std::string_view source, Span span) {
  return detail::lex(source, OneSpan{span}, kMaxDepth);
}

}  // namespace vorn::macros::syntax
