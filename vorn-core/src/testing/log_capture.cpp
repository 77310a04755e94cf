/*
 * Stores what the logging and tracing facades deliver, so that tests can read it back. Each sink
 * guards its list with its own mutex and hands out copies, which later records don't change.
 * ScopedLogger puts a logger and a level into the global facade and clears them at the end of its
 * scope.
 */
#include "testing/log_capture.h"

namespace vorn::log {

bool CaptureLogger::enabled(const Metadata& metadata) const {
  return admits(filter_, metadata.level) && (!target_ || *target_ == metadata.target);
}

void CaptureLogger::log(const Record& record) {
  // Filters again, so a record passed straight to log() without asking enabled() is still dropped
  // when it doesn't match.
  if (!enabled(Metadata{record.level, record.target})) return;
  std::lock_guard lock(mutex_);
  records_.push_back(
      {record.level, std::string(record.target), std::string(record.module_path), record.text});
}

std::vector<CapturedRecord> CaptureLogger::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

ScopedLogger::ScopedLogger(std::shared_ptr<Logger> logger, LevelFilter max) {
  set_logger(std::move(logger));
  set_max_level(max);
}

ScopedLogger::~ScopedLogger() {
  // Clears the facade and doesn't bring back an earlier logger, so nested scopes leave none
  // installed once the inner one ends.
  set_logger(nullptr);
  set_max_level(LevelFilter::Off);
}

}  // namespace vorn::log

namespace vorn::trace {

bool CaptureCollector::enabled(const Metadata& metadata) {
  std::lock_guard lock(mutex_);
  // Counts every query, including those answered with false.
  ++enabled_calls_;
  return log::admits(filter_, metadata.level) && (!target_ || *target_ == metadata.target);
}

void CaptureCollector::event(const Event& event) {
  CapturedEvent captured{event.metadata.level, std::string(event.metadata.target),
                         std::string(event.metadata.module_path), {}, event.parent};
  // Names and values are paired by position up to the shorter list: three names with two values
  // give two pairs. Unlike CaptureLogger::log, no filter is applied here.
  for (std::size_t i = 0; i < event.values.size() && i < event.metadata.fields.size(); ++i)
    captured.fields.emplace_back(std::string(event.metadata.fields[i]), event.values[i]);
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(captured));
}

std::vector<CapturedEvent> CaptureCollector::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

int CaptureCollector::enabled_calls() const {
  std::lock_guard lock(mutex_);
  return enabled_calls_;
}

}  // namespace vorn::trace
