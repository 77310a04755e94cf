#include "registry.h"

namespace vorn::macros {

Registry& registry() {
  static Registry* state = new Registry;  // lives to the end of the process
  return *state;
}

}  // namespace vorn::macros
