#pragma once
// The test-only reset of the macro library's process-wide state.

namespace vorn::macros::testing {

// Makes the registry as new: every map empty, no poisoning mark. REQUIRES: no other thread uses
// the registry, and no guard of it is alive.
void reset_registry();

// Resets the registry when it goes out of scope, for a test that poisons part of it.
struct ResetRegistryAtExit {
  ResetRegistryAtExit() = default;
  ResetRegistryAtExit(const ResetRegistryAtExit&) = delete;
  ResetRegistryAtExit& operator=(const ResetRegistryAtExit&) = delete;
  ~ResetRegistryAtExit() { reset_registry(); }
};

}  // namespace vorn::macros::testing
