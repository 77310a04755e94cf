/*
 * Keeps the process-wide logger and maximum level. enabled() tests the atomic level first and
 * takes the mutex for the logger only if that passes, while emit() hands the record on without
 * testing the level again.
 */
#include "vorn/core/log.h"

#include <atomic>
#include <mutex>

namespace vorn::log {
namespace {

std::mutex g_mutex;
std::shared_ptr<Logger> g_logger;
std::atomic<int> g_max_level{static_cast<int>(LevelFilter::Off)};

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "TRACE";
}

void set_logger(std::shared_ptr<Logger> logger) {
  std::lock_guard lock(g_mutex);
  g_logger = std::move(logger);
}

// Returns its own shared_ptr, so the logger outlives a concurrent set_logger() and is called
// without the mutex held.
std::shared_ptr<Logger> logger() {
  std::lock_guard lock(g_mutex);
  return g_logger;
}

void set_max_level(LevelFilter filter) { g_max_level.store(static_cast<int>(filter)); }

LevelFilter max_level() { return static_cast<LevelFilter>(g_max_level.load()); }

bool enabled(Level level, std::string_view target) {
  if (!admits(max_level(), level)) return false;
  auto l = logger();
  return l && l->enabled(Metadata{level, target});
}

void emit(const Record& record) {
  if (auto l = logger()) l->log(record);
}

}  // namespace vorn::log
