#pragma once
// The structured facade's process-wide state, for the test-only reset (testing/trace_reset.cpp).

#include <atomic>
#include <memory>
#include <mutex>

#include "vorn/core/trace.h"

namespace vorn::trace::internal {

extern std::mutex g_mutex;  // guards g_global
extern std::shared_ptr<Collector> g_global;
extern std::atomic<bool> g_ever_installed;

// Recomputes the level and invalidates every callsite's cached interest; called whenever the
// set of collectors changes.
void rebuild();

}  // namespace vorn::trace::internal
