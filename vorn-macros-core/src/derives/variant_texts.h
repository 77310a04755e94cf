#pragma once
// The texts that stand for the variants of an enum stored as text, shared by Encode and Decode.

#include <vector>

#include "derives/attributes.h"

namespace vorn::macros::derives {

// One string literal per variant, in order: its `rename` as written, else its identifier (as it
// prints) converted by the item's `rename_all`, else the identifier. An error in a variant's
// helper attributes ends the list.
ParseResult<std::vector<Literal>> variant_texts(const std::vector<syntax::Variant>& variants,
                                                const VornContainerAttributes& attrs);

}  // namespace vorn::macros::derives
