#pragma once
// CommandComplete ('C'): the command tag ("INSERT 0 5", "SELECT 3", "BEGIN"), kept as the
// received body with its NUL.

#include <cstdint>

#include "vorn/postgres/message/message.h"

namespace vorn::postgres {

struct CommandComplete {
  static constexpr BackendMessageFormat FORMAT = BackendMessageFormat::CommandComplete;
  Bytes tag;

  static Result<CommandComplete> decode_body(Bytes body) { return CommandComplete{std::move(body)}; }
  // The number after the tag's last space; 0 without a space or a readable number.
  std::uint64_t rows_affected() const;
};

}  // namespace vorn::postgres
