#pragma once
// The IoError of an asio error code.

#include <asio/error_code.hpp>

#include "vorn/core/io_error.h"

namespace vorn::net {

// Operating-system codes keep their errno; resolver failures read "failed to lookup address
// information: {}"; end of stream is UnexpectedEof.
IoError io_error_from(const asio::error_code& ec);

}  // namespace vorn::net
