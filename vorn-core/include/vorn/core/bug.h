#pragma once
// The internal-bug exception: a broken invariant of vorn itself. It unwinds to the C boundary,
// which hands its message to the bridge as a panic, so the compiler reports it and keeps running.

#include <stdexcept>
#include <string>

namespace vorn {

class InternalBug : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Throws InternalBug with "BUG: " in front of `what`.
[[noreturn]] void bug(const std::string& what);

// Throws InternalBug with `message` as it is (for texts that carry their own prefix,
// such as "assertion failed: ...").
[[noreturn]] void panic(const std::string& message);

}  // namespace vorn
