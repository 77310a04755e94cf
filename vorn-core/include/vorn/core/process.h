#pragma once
// Running a child process with an argument vector (never through a shell), a working directory
// and an edited environment, capturing its standard output and standard error.

#include <filesystem>
#include <string>
#include <vector>

#include "vorn/core/io_error.h"
#include "vorn/core/result.h"

namespace vorn {

struct ProcessOutput {
  int exit_status = 0;  // the exit code, or 128 + the signal number
  std::string stdout_text;
  std::string stderr_text;
};

struct ProcessSpec {
  std::string program;             // looked up on PATH when it has no slash
  std::vector<std::string> args;   // without the program name
  std::filesystem::path cwd;       // empty: the current directory
  std::vector<std::string> remove_env;  // variables removed from the inherited environment
};

// Runs the program to completion; fails only when it cannot be started or waited for.
Expected<ProcessOutput, IoError> run_process(const ProcessSpec& spec);

}  // namespace vorn
