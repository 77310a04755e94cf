#pragma once
// Query ('Q'): a simple-protocol query, the SQL text as one string field.

#include <string_view>

#include "vorn/postgres/message/message.h"

namespace vorn::postgres {

struct Query {
  static constexpr FrontendMessageFormat FORMAT = FrontendMessageFormat::Query;
  std::string_view sql;

  // Rejects SQL text with a NUL byte before anything is written.
  Result<void> validate() const { return check_no_nul(sql, "SQL text"); }
  std::size_t body_size_hint() const { return saturating_add(sql.size(), 1); }
  Result<void> encode_body(std::vector<std::uint8_t>& buf) const {
    put_str_nul(buf, sql);
    return {};
  }
};

}  // namespace vorn::postgres
