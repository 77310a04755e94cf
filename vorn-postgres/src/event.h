#pragma once
// Structured log events with fields of their own, for the driver's fixed records: built only
// when the callsite or the plain facade wants them (then forwarded as trace.h says).

#include <array>
#include <string_view>

#include "vorn/core/trace.h"

namespace vorn::postgres::detail {

constexpr trace::Metadata event_metadata(std::string_view target, log::Level level,
                                         std::span<const std::string_view> fields, std::uint32_t line) {
  return trace::Metadata{"event", target, level, target, target, line, fields, trace::CallsiteKind::Event};
}

// `make_values()` returns one trace::FieldValue per field of the callsite.
template <class MakeValues>
void emit_event(trace::Callsite& callsite, MakeValues&& make_values) {
  const trace::Metadata& m = callsite.metadata();
  const bool to_collector = trace::callsite_enabled(callsite);
  const bool to_log = !trace::collector_ever_installed() && log::enabled(m.level, m.target);
  if (!to_collector && !to_log) return;
  const auto values = make_values();
  if (to_collector) trace::dispatch_event(callsite, values);
  if (to_log) trace::forward_to_log(m, values);
}

}  // namespace vorn::postgres::detail
