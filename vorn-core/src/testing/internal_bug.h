#pragma once
// For tests of preconditions: the message of the InternalBug that a call throws.

#include <functional>
#include <string>

#include "vorn/core/bug.h"

namespace vorn::testing {

inline std::string internal_bug_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const InternalBug& e) {
    return e.what();
  }
  return "(no InternalBug)";
}

}  // namespace vorn::testing
