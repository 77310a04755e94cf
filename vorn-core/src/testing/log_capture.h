#pragma once
// Capturing sinks for tests: a plain Logger and a structured Collector that keep what they
// receive, each enabled for one level filter and, optionally, one target. Thread-safe.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/log.h"
#include "vorn/core/trace.h"

namespace vorn::trace::testing {
// Forgets every collector and the ever-installed mark.
void reset();
}  // namespace vorn::trace::testing

namespace vorn::log {

struct CapturedRecord {
  Level level;
  std::string target;
  std::string module_path;
  std::string text;
};

class CaptureLogger final : public Logger {
 public:
  explicit CaptureLogger(LevelFilter filter, std::optional<std::string> target = std::nullopt)
      : filter_(filter), target_(std::move(target)) {}
  bool enabled(const Metadata& metadata) const override;
  void log(const Record& record) override;
  std::vector<CapturedRecord> records() const;

 private:
  LevelFilter filter_;
  std::optional<std::string> target_;
  mutable std::mutex mutex_;
  std::vector<CapturedRecord> records_;
};

// Installs a logger and a maximum level for its lifetime, then removes both.
class ScopedLogger {
 public:
  ScopedLogger(std::shared_ptr<Logger> logger, LevelFilter max);
  ~ScopedLogger();
  ScopedLogger(const ScopedLogger&) = delete;
  ScopedLogger& operator=(const ScopedLogger&) = delete;
};

}  // namespace vorn::log

namespace vorn::trace {

struct CapturedEvent {
  Level level;
  std::string target;
  std::string module_path;
  std::vector<std::pair<std::string, FieldValue>> fields;
  std::optional<SpanId> parent;
};

class CaptureCollector final : public Collector {
 public:
  explicit CaptureCollector(LevelFilter filter, std::optional<std::string> target = std::nullopt)
      : filter_(filter), target_(std::move(target)) {}
  bool enabled(const Metadata& metadata) override;
  std::optional<LevelFilter> max_level_hint() override { return filter_; }
  void event(const Event& event) override;
  std::vector<CapturedEvent> events() const;
  // How often enabled() was asked.
  int enabled_calls() const;

 private:
  LevelFilter filter_;
  std::optional<std::string> target_;
  mutable std::mutex mutex_;
  std::vector<CapturedEvent> events_;
  int enabled_calls_ = 0;
};

}  // namespace vorn::trace

namespace vorn::log {

// Both facades at their start state (no logger, level Off, no collector ever
// installed) on construction and again on destruction.
class IsolatedFacades {
 public:
  IsolatedFacades() { reset(); }
  ~IsolatedFacades() { reset(); }
  IsolatedFacades(const IsolatedFacades&) = delete;
  IsolatedFacades& operator=(const IsolatedFacades&) = delete;

 private:
  static void reset() {
    trace::testing::reset();
    set_logger(nullptr);
    set_max_level(LevelFilter::Off);
  }
};

}  // namespace vorn::log
