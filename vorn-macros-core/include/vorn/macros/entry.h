#pragma once
// The six exported macros, as the C boundary calls them. None of them fails: every error comes
// back as compile-error tokens. An InternalBug may propagate; the boundary turns it into a panic.

#include "vorn/macros/token.h"

namespace vorn::macros::entry {

TokenStream expand_query(const TokenStream& input);
TokenStream derive_encode(const TokenStream& item);
TokenStream derive_decode(const TokenStream& item);
TokenStream derive_type(const TokenStream& item);
TokenStream derive_from_row(const TokenStream& item);
TokenStream test(const TokenStream& args, const TokenStream& item);

}  // namespace vorn::macros::entry
