/*
 * Destroys the shared registry in place and default-constructs a new one at the same address.
 */
#include "testing/registry_reset.h"

#include <memory>

#include "registry.h"

namespace vorn::macros::testing {

void reset_registry() {
  Registry& state = registry();
  std::destroy_at(&state);
  std::construct_at(&state);
}

}  // namespace vorn::macros::testing
