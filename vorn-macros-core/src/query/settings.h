#pragma once
// Per-package settings of the query macros: the process environment, the package's `.env` file
// (else the first found upward from the current directory), and the workspace root from the
// package manager's metadata command, computed once per package.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vorn/core/result.h"
#include "vorn/core/std_error.h"

namespace vorn::macros::query {

// A process variable's value, or why it is unusable ("environment variable not found", or not
// valid Unicode).
Expected<std::string, std::string> env(const char* name);
// env without the copy: a view of the process environment, valid until it is changed.
Expected<std::string_view, std::string> env_view(const char* name);

struct DotEnv {
  std::optional<std::string> database_url;
  std::optional<std::string> offline;
  std::optional<std::string> offline_dir;
};

// The three values of the package's `.env` (else the first found upward from the current
// directory); an error only when the package's own file exists but cannot be opened.
Expected<DotEnv, BoxDynError> load_dot_env(const std::filesystem::path& manifest_dir);

class Metadata {
 public:
  std::filesystem::path manifest_dir;
  std::optional<std::string> database_url;
  bool offline = false;
  std::optional<std::string> offline_dir;  // from `.env` only

  // The workspace root, from `$CARGO metadata` run once in the manifest directory.
  Expected<std::filesystem::path, BoxDynError> workspace_root();

 private:
  std::mutex workspace_root_lock_;
  std::optional<std::filesystem::path> workspace_root_cache_;
};

Expected<std::unique_ptr<Metadata>, BoxDynError> init_metadata(const std::string& manifest_dir);

// The settings of every package seen, by its manifest directory (the process-wide map sits in
// registry.h).
using PackageSettings = std::map<std::string, std::unique_ptr<Metadata>, std::less<>>;

// Whether an offline switch value turns offline mode on ("true" in any ASCII case, or "1").
bool is_offline_value(std::string_view value);

}  // namespace vorn::macros::query
