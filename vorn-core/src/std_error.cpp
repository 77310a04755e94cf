/*
 * Implements the quoted debug form of a text error and a shared error holder that refuses null.
 */
#include "vorn/core/std_error.h"

#include "vorn/core/bug.h"

namespace vorn {

std::string TextError::debug() const { return debug_str(text_); }

BoxDynError::BoxDynError(std::shared_ptr<const StdError> error) : p_(std::move(error)) {
  // Tests the member, because the parameter has already been moved from.
  if (!p_) bug("BoxDynError made from a null error");
}

}  // namespace vorn
