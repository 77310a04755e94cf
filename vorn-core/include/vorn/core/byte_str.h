#pragma once
// The Debug form of a byte string as Rust's byte buffers print it: b"..." with printable ASCII
// as itself, \n \r \t \\ \" \0 escaped and any other byte as \xNN (lower-case hex).

#include <cstdint>
#include <span>
#include <string>

namespace vorn {

std::string debug_byte_str(std::span<const std::uint8_t> bytes);

}  // namespace vorn
