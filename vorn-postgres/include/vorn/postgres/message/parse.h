#pragma once
// Parse ('P'): prepares a statement. Body: statement name, the SQL text as a string field,
// uint16 parameter type count, one uint32 OID per parameter type.

#include <span>
#include <string_view>

#include "vorn/postgres/message/message.h"
#include "vorn/postgres/type_info.h"

namespace vorn::postgres {

struct Parse {
  static constexpr FrontendMessageFormat FORMAT = FrontendMessageFormat::Parse;
  StatementId statement;
  std::string_view query;
  std::span<const Oid> param_types;

  // Rejects SQL text with a NUL byte before anything is written.
  Result<void> validate() const { return check_no_nul(query, "SQL text"); }
  std::size_t body_size_hint() const;
  // More than 65535 parameter types fail; the frame is then removed again.
  Result<void> encode_body(std::vector<std::uint8_t>& buf) const;
};

}  // namespace vorn::postgres
