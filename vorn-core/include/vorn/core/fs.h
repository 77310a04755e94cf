#pragma once
// File-system helpers with Rust's error forms.

#include <filesystem>
#include <string>

#include "vorn/core/io_error.h"
#include "vorn/core/result.h"

namespace vorn {

// The whole file's bytes; a directory fails with "Is a directory (os error 21)".
Expected<std::string, IoError> read_file(const std::filesystem::path& path);

}  // namespace vorn
