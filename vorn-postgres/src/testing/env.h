/*
 * Both helpers tie a change outside the test to the lifetime of an object. The environment belongs
 * to the whole process, so tests that use `ScopedEnv` must not run in parallel threads.
 */
#pragma once
// Test helpers: environment variables set or removed for a scope (restored afterwards), and a
// temporary directory removed with its contents at the end of the scope.

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::postgres::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    // Newest first, so that a variable changed twice ends at its original value: going from a to b
    // to c saves a, then b, and the undo sets b, then a.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }
  ScopedEnv& set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
    return *this;
  }
  ScopedEnv& unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
    return *this;
  }

 private:
  void save(const std::string& name) {
    // The old value is copied before the change, since `setenv` may invalidate the pointer.
    // `nullopt` records that the variable did not exist, so it is removed again instead of set to
    // empty.
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-test.XXXXXX").string();
    // `mkdtemp` replaces the X characters in place, so `tmpl` holds the real path afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with `ec` reports a failure there instead of throwing from the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `name` with `content` and the permission bits `mode`; returns its path.
  std::filesystem::path write(const std::string& name, std::string_view content,
                              std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write) const {
    const std::filesystem::path p = path_ / name;
    // The temporary stream closes at the end of this statement, so the content is written before a
    // mode without write permission applies.
    std::ofstream(p, std::ios::binary) << content;
    std::filesystem::permissions(p, mode);
    return p;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vorn::postgres::testing
