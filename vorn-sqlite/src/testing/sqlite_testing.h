#pragma once
// Test support: a temporary directory removed at the end, and a database file in it built from
// SQL run with the raw library.

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "vorn/sqlite/connection.h"

namespace vorn::sqlite::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-sqlite-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs `sql` on the database file `path` (created when missing).
inline void run_sql(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// A connection opened from a URL, or the test fails.
inline ConnectionState open_url(const std::string& url) {
  auto options = SqliteConnectOptions::from_str(url);
  if (!options) throw std::runtime_error(options.error().display());
  auto params = EstablishParams::from_options(*options);
  if (!params) throw std::runtime_error(params.error().display());
  auto conn = params->establish();
  if (!conn) throw std::runtime_error(conn.error().display());
  return std::move(conn).value();
}

}  // namespace vorn::sqlite::testing
