#pragma once
// Metadata of the driver's fixed structured log records (emitted with trace::emit_event).

#include <array>
#include <string_view>

#include "vorn/core/trace.h"

namespace vorn::postgres::detail {

constexpr trace::Metadata event_metadata(std::string_view target, log::Level level,
                                         std::span<const std::string_view> fields, std::uint32_t line) {
  return trace::Metadata{"event", target, level, target, target, line, fields, trace::CallsiteKind::Event};
}

}  // namespace vorn::postgres::detail
