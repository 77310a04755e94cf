/*
 * Builds the protocol errors for message lengths that overflow, fall below four or exceed the
 * limit; the functions only format text and leave the checks to their callers.
 */
#include "vorn/postgres/io/frame.h"

#include <fmt/format.h>

namespace vorn::postgres::detail {

Error length_overflows(std::uint32_t len) {
  return Error::protocol(fmt::format("message_len + 1 overflows usize: {} (vorn_postgres::connection::stream:98)", len));
}
Error length_below_4(std::uint32_t len) {
  return Error::protocol(fmt::format("message length below 4: {} (vorn_postgres::connection::stream:104)", len));
}
Error length_over_limit(std::uint32_t len, std::uint32_t limit) {
  return Error::protocol(fmt::format("message length {} exceeds the limit of {}", len, limit));
}

}  // namespace vorn::postgres::detail
