#include "testing/tokenize.h"

#include <cstdint>
#include <stdexcept>

#include "syntax/tokenize_internal.h"

namespace vorn::macros::testing {
namespace {

// Span ids from 2 in source order, and `⟦ ... ⟧` as an invisible group.
struct Numbered {
  static constexpr bool invisible_groups = true;
  uint32_t next = 2;
  Span fresh() { return Span{next++}; }
};

}  // namespace

TokenStream tokenize(std::string_view source) {
  auto ts = syntax::detail::lex(source, Numbered{}, SIZE_MAX);
  if (!ts) throw std::invalid_argument("tokenize: " + ts.error());
  return std::move(ts).value();
}

}  // namespace vorn::macros::testing
