#include "testing/tokenize.h"

#include <cstdint>
#include <stdexcept>

#include "vorn/macros/syntax/tokenize.h"

namespace vorn::macros::testing {

TokenStream tokenize(std::string_view source) {
  auto ts = syntax::tokenize(source, syntax::TokenizeOptions{Span::call_site(), true, true, SIZE_MAX});
  if (!ts) throw std::invalid_argument("tokenize: " + ts.error());
  return std::move(ts).value();
}

}  // namespace vorn::macros::testing
