#pragma once
// Shared by the fuzz targets: keeping results alive, and the check that turns a broken property
// into a finding.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vorn::fuzz {

// Keeps a computed value alive so the optimiser cannot drop the work.
template <class T>
void use(const T& value) {
  asm volatile("" : : "r"(&value) : "memory");
}

// A property the reader must keep; a violation aborts, which libFuzzer reports with the input.
inline void check(bool ok, std::string_view what) {
  if (ok) return;
  std::fprintf(stderr, "property violated: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace vorn::fuzz
