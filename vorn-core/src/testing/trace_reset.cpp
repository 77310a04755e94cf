/*
 * Drops the global collector, then rebuilds with the lock released, because rebuild() may take
 * g_mutex itself.
 */
#include "testing/log_capture.h"
#include "trace_internal.h"

namespace vorn::trace::testing {

void reset() {
  {
    std::lock_guard lock(internal::g_mutex);
    internal::g_global.reset();
  }
  internal::g_ever_installed.store(false);
  internal::rebuild();
}

}  // namespace vorn::trace::testing
