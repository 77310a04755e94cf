#pragma once
// ReadyForQuery ('Z'): the server awaits a new query; one byte of transaction status.

#include <cstdint>

#include "vorn/postgres/message/message.h"

namespace vorn::postgres {

enum class TransactionStatus : std::uint8_t {
  Idle = 'I',           // not in a transaction block
  InTransaction = 'T',  // in a transaction block
  Failed = 'E',         // in a failed transaction block
};

struct ReadyForQuery {
  static constexpr BackendMessageFormat FORMAT = BackendMessageFormat::ReadyForQuery;
  TransactionStatus transaction_status;

  static Result<ReadyForQuery> decode_body(Bytes body);
};

}  // namespace vorn::postgres
