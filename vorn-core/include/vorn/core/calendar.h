#pragma once
// Marker types for the runtime library's calendar types (vorn::types::calendar). They only name
// an SQL type for the type mappings and the type-checking tables; no value of them is ever held.

namespace vorn::calendar {

// A date without a time zone.
struct LocalDate {};
// A date and time of day without a time zone.
struct LocalDateTime {};
// A time of day without a time zone.
struct LocalTime {};
// A date and time of day with a time zone.
struct ZonedDateTime {};

}  // namespace vorn::calendar
