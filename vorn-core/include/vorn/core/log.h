#pragma once
// The plain logging facade: records with a level, a target and a text, delivered to one
// process-wide Logger whose enabled test and a process-wide maximum level decide. With no
// logger installed and the maximum level Off (the start state) nothing is enabled. Thread-safe.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vorn::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };
enum class LevelFilter { Off = 0, Error, Warn, Info, Debug, Trace };

// Whether `level` lies within `filter` (Off admits nothing).
constexpr bool admits(LevelFilter filter, Level level) { return static_cast<int>(level) <= static_cast<int>(filter); }
constexpr LevelFilter to_filter(Level level) { return static_cast<LevelFilter>(static_cast<int>(level)); }
// "ERROR", "WARN", "INFO", "DEBUG", "TRACE"
std::string_view level_name(Level level);

struct Metadata {
  Level level;
  std::string_view target;
};

struct Record {
  Level level;
  std::string_view target;
  std::string_view module_path;
  std::string_view file;
  std::uint32_t line;
  std::string text;
};

class Logger {
 public:
  virtual ~Logger() = default;
  virtual bool enabled(const Metadata& metadata) const = 0;
  virtual void log(const Record& record) = 0;
};

// Installs the process-wide logger (null removes it).
void set_logger(std::shared_ptr<Logger> logger);
std::shared_ptr<Logger> logger();
void set_max_level(LevelFilter filter);
LevelFilter max_level();

// The level lies within the maximum level and the logger accepts (level, target).
bool enabled(Level level, std::string_view target);
// Hands a record to the logger as it is.
void emit(const Record& record);

}  // namespace vorn::log

// Logs a record whose text is built only when the level and target are enabled.
#define VORN_LOG(level, target, module_path, ...)                                                    \
  do {                                                                                               \
    if (::vorn::log::enabled(level, target))                                                         \
      ::vorn::log::emit(::vorn::log::Record{level, target, module_path, module_path, __LINE__,        \
                                            ::fmt::format(__VA_ARGS__)});                           \
  } while (0)
