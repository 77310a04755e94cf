#pragma once
// The built-in TLS roots, embedded at build time as PEM text.

#include <cstddef>
#include <string_view>

namespace vorn::net::tls {

extern const std::size_t kWebRootsCount;
extern const std::string_view kWebRootsPem;

}  // namespace vorn::net::tls
