#pragma once
// The `test` attribute: an argument-less test function whose body runs to completion on the
// runtime library's blocking executor.

#include "vorn/macros/error.h"
#include "vorn/macros/syntax/ast.h"

namespace vorn::macros::test_attr {

// Checks the attribute arguments and the function, then expands it.
ParseResult<TokenStream> expand(const TokenStream& args, const syntax::ItemFn& item);

// `#[::core::prelude::v1::test] attrs fn name() -> R { ::vorn::test_block_on(async { body }) }`
TokenStream expand_simple(const syntax::ItemFn& item);

}  // namespace vorn::macros::test_attr
