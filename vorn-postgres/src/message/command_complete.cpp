#include "vorn/postgres/message/command_complete.h"

#include "vorn/core/int_prefix.h"

namespace vorn::postgres {

std::uint64_t CommandComplete::rows_affected() const {
  std::string_view text = tag.view();
  auto space = text.rfind(' ');
  if (space == std::string_view::npos) return 0;
  return parse_int_prefix<std::uint64_t>(text.substr(space + 1)).value_or(0);
}

}  // namespace vorn::postgres
