#pragma once
// The structured logging facade: events and spans with typed fields, declared at static
// callsites whose interest is cached, delivered to the current collector (a thread's scoped
// default, else the global default). Events are forwarded to the plain facade (log.h) only
// while no collector has ever been installed in the process. Thread-safe.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn/core/log.h"

namespace vorn::trace {

using log::Level;
using log::LevelFilter;

enum class Interest { Never, Sometimes, Always };
enum class CallsiteKind { Event, Span, Hint };

struct Metadata {
  std::string_view name;
  std::string_view target;
  Level level;
  std::string_view module_path;
  std::string_view file;
  std::uint32_t line;
  std::span<const std::string_view> fields;
  CallsiteKind kind;
};

// A static declaration site; caches the collectors' interest until they change.
class Callsite {
 public:
  explicit constexpr Callsite(const Metadata& metadata) : meta_(&metadata) {}
  const Metadata& metadata() const { return *meta_; }
  Interest interest();

 private:
  const Metadata* meta_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> interest_{0};
};

// A value given in its debug (human) form, written as it is.
struct DebugValue {
  std::string text;
};
// A formatted message.
struct MessageValue {
  std::string text;
};
using FieldValue = std::variant<std::string, std::uint64_t, std::int64_t, double, bool, DebugValue, MessageValue>;
// How a value is written in a plain record: strings in Debug form, numbers as Rust prints them.
std::string debug_field_value(const FieldValue& value);

using SpanId = std::uint64_t;

struct Event {
  const Metadata& metadata;
  std::span<const FieldValue> values;  // one per metadata.fields entry
  std::optional<SpanId> parent;        // the current span, if any
};

class Collector {
 public:
  virtual ~Collector() = default;
  // By default Always when enabled(metadata), else Never.
  virtual Interest register_callsite(const Metadata& metadata);
  virtual bool enabled(const Metadata& metadata) = 0;
  // The most verbose level this collector wants; none means Trace.
  virtual std::optional<LevelFilter> max_level_hint() { return std::nullopt; }
  virtual void event(const Event& event) = 0;
  virtual SpanId new_span(const Metadata& metadata, std::span<const FieldValue> values, std::optional<SpanId> parent);
  virtual void enter(SpanId) {}
  virtual void exit(SpanId) {}
  virtual void close(SpanId) {}
};

// Installs the global default collector. Marks a collector as ever installed.
void set_global_default(std::shared_ptr<Collector> collector);

// Makes `collector` the calling thread's default until the guard ends. Marks a collector as
// ever installed.
class DefaultGuard {
 public:
  explicit DefaultGuard(std::shared_ptr<Collector> collector);
  ~DefaultGuard();
  DefaultGuard(const DefaultGuard&) = delete;
  DefaultGuard& operator=(const DefaultGuard&) = delete;

 private:
  std::shared_ptr<Collector> previous_;
};

bool collector_ever_installed();
// The most verbose level any collector wants; Off without collectors.
LevelFilter max_level();

// Events: level within max_level(), interest not Never, and interest Always or the current
// collector's enabled test accepts.
bool callsite_enabled(Callsite& callsite);
// Hints: level within max_level(), interest not Never, and the current collector accepts.
bool probe_enabled(Callsite& callsite);
// Delivers an event to the current collector (no checks).
void dispatch_event(Callsite& callsite, std::span<const FieldValue> values);
// Forwards an event to the plain facade when no collector was ever installed and the plain
// facade accepts its level and target. The text: "message" first as its text alone, every other
// field as name=value, separated by blanks.
void forward_to_log(const Metadata& metadata, std::span<const FieldValue> values);

// A span of the current collector; disabled spans have no id.
class Span {
 public:
  Span() = default;
  static Span create(Callsite& callsite, std::span<const FieldValue> values);
  // The innermost span entered on this thread, or a disabled span.
  static Span current();
  std::optional<SpanId> id() const { return state_ ? std::optional(state_->id) : std::nullopt; }
  bool is_disabled() const { return !state_; }

  // Enters the span for the guard's lifetime; the guard makes it current on this thread.
  class Entered {
   public:
    ~Entered();
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;

   private:
    friend class Span;
    explicit Entered(const Span& span);
    const Span* span_;
  };
  Entered enter() const { return Entered(*this); }

 private:
  struct State {
    std::shared_ptr<Collector> collector;
    SpanId id;
    ~State();
  };
  std::shared_ptr<const State> state_;
};

// An event: delivered to the current collector when the callsite is enabled, else forwarded to the
// plain facade as forward_to_log says. `make_values()` returns one FieldValue per field of the
// callsite (a std::array) and runs only when one of the two wants the event.
template <class MakeValues>
void emit_event(Callsite& callsite, MakeValues&& make_values) {
  const Metadata& m = callsite.metadata();
  const bool to_collector = callsite_enabled(callsite);
  const bool to_log = !collector_ever_installed() && log::enabled(m.level, m.target);
  if (!to_collector && !to_log) return;
  const auto values = make_values();
  if (to_collector) dispatch_event(callsite, values);
  if (to_log) forward_to_log(m, values);
}

// An event with a "message" field only; the text is built only when the event is wanted.
template <class MakeText>
void emit_message(Callsite& callsite, MakeText&& make_text) {
  emit_event(callsite, [&] { return std::array<FieldValue, 1>{MessageValue{make_text()}}; });
}

inline constexpr std::string_view kMessageField[] = {"message"};

}  // namespace vorn::trace

// A structured event with a formatted message at a fixed level and target.
#define VORN_EVENT(level, target, module_path, ...)                                                        \
  do {                                                                                                     \
    static constexpr ::vorn::trace::Metadata vorn_event_meta_{"event",     target,   level,                \
                                                              module_path, module_path, __LINE__,          \
                                                              ::vorn::trace::kMessageField,                 \
                                                              ::vorn::trace::CallsiteKind::Event};          \
    static ::vorn::trace::Callsite vorn_event_callsite_(vorn_event_meta_);                                  \
    ::vorn::trace::emit_message(vorn_event_callsite_, [&] { return ::fmt::format(__VA_ARGS__); });         \
  } while (0)
