#pragma once
// File-system helpers with Rust's error forms.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "vorn/core/io_error.h"
#include "vorn/core/result.h"

namespace vorn {

inline constexpr std::size_t kMaxReadFileSize = std::size_t{64} << 20;

// The whole bytes of a regular file (symbolic links followed) of at most `max_size` bytes. A
// directory fails with "Is a directory (os error 21)"; any other file that is not regular (a
// device, a FIFO, a socket) with "not a regular file", without blocking; a longer file with
// "file is larger than 64 MiB".
Expected<std::string, IoError> read_file(const std::filesystem::path& path, std::size_t max_size = kMaxReadFileSize);

// read_file for a path whose file name the program made up (a record named after a hash), except
// that a path whose status cannot be had (it does not exist, or a directory on the way cannot be
// searched) is no file: no value instead of an error. It saves a system call: the file is opened
// at once, and looked at first only when it is a symbolic link.
// REQUIRES: the last component of `path` is no name a device could have (never one from input).
Expected<std::optional<std::string>, IoError> read_generated_file_if_present(const std::filesystem::path& path,
                                                                             std::size_t max_size = kMaxReadFileSize);

// The path as text for a message: invalid UTF-8 bytes show as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace vorn
