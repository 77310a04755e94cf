#include "vorn/postgres/message/ready_for_query.h"

#include "vorn/core/text.h"
#include "vorn/postgres/io/buf.h"

namespace vorn::postgres {

Result<ReadyForQuery> ReadyForQuery::decode_body(Bytes body) {
  VORN_TRY(need_bytes(body, 1, "ReadyForQuery", "vorn_postgres::message::ready_for_query:26"));
  std::uint8_t status = body.get_u8();
  switch (status) {
    case 'I': return ReadyForQuery{TransactionStatus::Idle};
    case 'T': return ReadyForQuery{TransactionStatus::InTransaction};
    case 'E': return ReadyForQuery{TransactionStatus::Failed};
    default:
      return unexpected(Error::protocol(fmt::format("unknown transaction status: {} (vorn_postgres::message::ready_for_query:34)",
                                                    debug_char(static_cast<char32_t>(status)))));
  }
}

}  // namespace vorn::postgres
