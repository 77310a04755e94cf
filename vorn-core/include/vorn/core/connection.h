#pragma once
// LogSettings: the statement-logging levels and slow-statement threshold that each connection
// keeps a copy of; a plain value.

#include "vorn/core/duration.h"
#include "vorn/core/log.h"

namespace vorn {

struct LogSettings {
  log::LevelFilter statement_level = log::LevelFilter::Debug;
  log::LevelFilter slow_statement_level = log::LevelFilter::Warn;
  Duration slow_statement_threshold = Duration::from_secs(1);

  friend bool operator==(const LogSettings&, const LogSettings&) = default;
};

}  // namespace vorn
