/*
 * Reports internal errors by throwing InternalBug: bug() puts "BUG: " before the text, panic()
 * passes it unchanged.
 */
#include "vorn/core/bug.h"

namespace vorn {

void bug(const std::string& what) { throw InternalBug("BUG: " + what); }

void panic(const std::string& message) { throw InternalBug(message); }

}  // namespace vorn
