/*
 * Routes spans and events to a collector: the calling thread's default if one is set, otherwise
 * the global one. callsite_enabled() tries the process-wide level first, then the callsite's
 * cached interest, and asks the collector only when that is Sometimes. A change of collectors must
 * be followed by rebuild(), which recomputes the level and moves the generation on, so that
 * callsites drop their cached interest. Entered spans sit on a per-thread stack whose top is the
 * parent of new spans and events. Until a collector has been installed, forward_to_log() writes to
 * the plain log instead.
 */
#include "vorn/core/trace.h"

#include <mutex>

#include "trace_internal.h"
#include "vorn/core/text.h"

namespace vorn::trace {
namespace internal {

std::mutex g_mutex;
std::shared_ptr<Collector> g_global;
std::atomic<bool> g_ever_installed{false};

}  // namespace internal

using internal::g_ever_installed;
using internal::g_global;
using internal::g_mutex;
using internal::rebuild;

namespace {

std::atomic<std::uint64_t> g_generation{1};
std::atomic<int> g_scoped{0};
std::atomic<int> g_max_level{static_cast<int>(LevelFilter::Off)};
std::atomic<SpanId> g_next_span{1};

thread_local std::shared_ptr<Collector> t_default;
thread_local std::vector<Span> t_stack;

std::shared_ptr<Collector> global() {
  // The copy made under the lock keeps the collector alive for the caller even if another thread
  // replaces it.
  std::lock_guard lock(g_mutex);
  return g_global;
}

std::shared_ptr<Collector> current_collector() { return t_default ? t_default : global(); }

}  // namespace

// Must run with g_mutex released, as global() locks it. A live guard opens the level to Trace,
// since the defaults of other threads cannot be read from here.
void internal::rebuild() {
  LevelFilter level = LevelFilter::Off;
  if (g_scoped.load() > 0) {
    level = LevelFilter::Trace;
  } else if (auto g = global()) {
    level = g->max_level_hint().value_or(LevelFilter::Trace);
  }
  g_max_level.store(static_cast<int>(level));
  g_generation.fetch_add(1);
}

Interest Callsite::interest() {
  std::uint64_t gen = g_generation.load();
  if (generation_.load() != gen) {
    Interest fresh = Interest::Never;
    if (g_scoped.load() > 0) {
      fresh = Interest::Sometimes;
    } else if (auto g = global()) {
      fresh = g->register_callsite(*meta_);
    }
    interest_.store(static_cast<int>(fresh));
    // gen was read before the collector was asked, so a rebuild() in between leaves this callsite
    // marked with the old generation and the next call asks again.
    generation_.store(gen);
    return fresh;
  }
  return static_cast<Interest>(interest_.load());
}

std::string debug_field_value(const FieldValue& value) {
  struct Visitor {
    std::string operator()(const std::string& s) const { return debug_str(s); }
    std::string operator()(std::uint64_t v) const { return std::to_string(v); }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return debug_f64(v); }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(const DebugValue& v) const { return v.text; }
    std::string operator()(const MessageValue& v) const { return v.text; }
  };
  return std::visit(Visitor{}, value);
}

// The answer is cached as Always or Never, so callsite_enabled() does not ask enabled() again
// until the next rebuild().
Interest Collector::register_callsite(const Metadata& metadata) {
  return enabled(metadata) ? Interest::Always : Interest::Never;
}

SpanId Collector::new_span(const Metadata&, std::span<const FieldValue>, std::optional<SpanId>) {
  return g_next_span.fetch_add(1);
}

void set_global_default(std::shared_ptr<Collector> collector) {
  {
    std::lock_guard lock(g_mutex);
    g_global = std::move(collector);
  }
  g_ever_installed.store(true);
  rebuild();
}

// Guards must end on the thread that made them and in reverse order, because each puts back the
// default it found there.
DefaultGuard::DefaultGuard(std::shared_ptr<Collector> collector) : previous_(std::move(t_default)) {
  t_default = std::move(collector);
  g_scoped.fetch_add(1);
  g_ever_installed.store(true);
  rebuild();
}

DefaultGuard::~DefaultGuard() {
  t_default = std::move(previous_);
  g_scoped.fetch_sub(1);
  rebuild();
}

bool collector_ever_installed() { return g_ever_installed.load(); }

LevelFilter max_level() { return static_cast<LevelFilter>(g_max_level.load()); }

bool callsite_enabled(Callsite& callsite) {
  const Metadata& m = callsite.metadata();
  if (!log::admits(max_level(), m.level)) return false;
  Interest interest = callsite.interest();
  if (interest == Interest::Never) return false;
  if (interest == Interest::Always) return true;
  auto c = current_collector();
  return c && c->enabled(m);
}

bool probe_enabled(Callsite& callsite) {
  const Metadata& m = callsite.metadata();
  if (!log::admits(max_level(), m.level)) return false;
  // Unlike in callsite_enabled(), Always is no short cut here: the collector still has the last
  // word.
  if (callsite.interest() == Interest::Never) return false;
  auto c = current_collector();
  return c && c->enabled(m);
}

void dispatch_event(Callsite& callsite, std::span<const FieldValue> values) {
  auto c = current_collector();
  if (!c) return;
  std::optional<SpanId> parent;
  if (!t_stack.empty()) parent = t_stack.back().id();
  c->event(Event{callsite.metadata(), values, parent});
}

void forward_to_log(const Metadata& metadata, std::span<const FieldValue> values) {
  // The flag stays set when a DefaultGuard ends, so that does not reopen this path.
  if (collector_ever_installed() || !log::enabled(metadata.level, metadata.target)) return;
  std::string text;
  for (std::size_t i = 0; i < values.size() && i < metadata.fields.size(); ++i) {
    if (i > 0) text += ' ';
    // Only a leading "message" is written without its name: message "done" and rows 3 give "done
    // rows=3".
    if (i > 0 || metadata.fields[i] != "message") {
      text += metadata.fields[i];
      text += '=';
    }
    text += debug_field_value(values[i]);
  }
  log::emit(log::Record{metadata.level, metadata.target, metadata.module_path, metadata.file, metadata.line,
                        std::move(text)});
}

Span Span::create(Callsite& callsite, std::span<const FieldValue> values) {
  if (!callsite_enabled(callsite)) return {};
  auto c = current_collector();
  // An Always callsite passes without a look at the collector, which may be gone by now.
  if (!c) return {};
  std::optional<SpanId> parent;
  if (!t_stack.empty()) parent = t_stack.back().id();
  Span span;
  span.state_ = std::make_shared<const State>(State{c, c->new_span(callsite.metadata(), values, parent)});
  return span;
}

Span Span::current() { return t_stack.empty() ? Span() : t_stack.back(); }

// Keeps a pointer to the span, so the span must outlive this object; the stack holds a copy.
Span::Entered::Entered(const Span& span) : span_(&span) {
  if (span.is_disabled()) return;
  t_stack.push_back(span);
  span.state_->collector->enter(span.state_->id);
}

Span::Entered::~Entered() {
  if (span_->is_disabled()) return;
  // Takes off the top entry whatever it is, so Entered objects must end in reverse order on their
  // own thread.
  if (!t_stack.empty()) t_stack.pop_back();
  try {
    span_->state_->collector->exit(span_->state_->id);
  } catch (...) {
  }
}

Span::State::~State() {
  // An exception leaving a destructor would end the process, so it is dropped.
  try {
    collector->close(id);
  } catch (...) {
  }
}

}  // namespace vorn::trace
