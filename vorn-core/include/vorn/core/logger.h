#pragma once
// QueryLogger: records one statement execution and reports it once, when it is released, under
// the target "vorn::query" (slow executions at their own level); parse_query_summary gives a
// statement's first four words. A logger belongs to one execution and one thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/core/connection.h"
#include "vorn/core/log.h"

namespace vorn {

// The first four white-space separated words joined by single blanks ("" for none).
std::string parse_query_summary(std::string_view sql);

// (structured-facade level, plain-facade level), none for Off.
std::optional<std::pair<log::Level, log::Level>> private_level_filter_to_levels(log::LevelFilter filter);

class QueryLogger {
 public:
  using Clock = std::chrono::steady_clock::time_point (*)();
  static std::chrono::steady_clock::time_point steady_now() { return std::chrono::steady_clock::now(); }

  // REQUIRES: `sql` outlives the logger. Reads `now` into the start instant.
  QueryLogger(std::string_view sql, LogSettings settings, Clock now = &steady_now);
  // Runs finish; never throws.
  ~QueryLogger();
  QueryLogger(const QueryLogger&) = delete;
  QueryLogger& operator=(const QueryLogger&) = delete;

  void increment_rows_returned() { ++rows_returned_; }
  void increase_rows_affected(std::uint64_t n) { rows_affected_ += n; }
  std::uint64_t rows_returned() const { return rows_returned_; }
  std::uint64_t rows_affected() const { return rows_affected_; }

 private:
  void finish();

  std::string_view sql_;
  std::uint64_t rows_returned_ = 0;
  std::uint64_t rows_affected_ = 0;
  std::chrono::steady_clock::time_point start_;
  LogSettings settings_;
  Clock now_;
};

}  // namespace vorn
