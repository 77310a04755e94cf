// Decoding of the session and statement messages.

#include <gtest/gtest.h>

#include <cstring>

#include "testing/messages.h"
#include "testing/wire.h"
#include "vorn/postgres/message/backend_key_data.h"
#include "vorn/postgres/message/command_complete.h"
#include "vorn/postgres/message/notification.h"
#include "vorn/postgres/message/parameter_status.h"
#include "vorn/postgres/message/parse_complete.h"
#include "vorn/postgres/message/ready_for_query.h"

namespace vorn::postgres {
namespace {

using testing::protocol_text;
using testing::wire_bytes;

template <class T>
std::string failure(const char* body) {
  auto r = T::decode_body(wire_bytes(body));
  if (r) return "<decoded>";
  return protocol_text(r.error());
}

TEST(ReadyForQuery, StatusBytes) {
  EXPECT_EQ(ReadyForQuery::decode_body(wire_bytes("49"))->transaction_status, TransactionStatus::Idle);
  EXPECT_EQ(ReadyForQuery::decode_body(wire_bytes("54"))->transaction_status, TransactionStatus::InTransaction);
  EXPECT_EQ(ReadyForQuery::decode_body(wire_bytes("45 00"))->transaction_status, TransactionStatus::Failed);
  EXPECT_EQ(failure<ReadyForQuery>("58"),
            "unknown transaction status: 'X' (vorn_postgres::message::ready_for_query:34)");
  EXPECT_EQ(failure<ReadyForQuery>("00"),
            "unknown transaction status: '\\0' (vorn_postgres::message::ready_for_query:34)");
  EXPECT_EQ(failure<ReadyForQuery>(""),
            "ReadyForQuery: expected at least 1 bytes, got 0 (vorn_postgres::message::ready_for_query:26)");
}

TEST(BackendKeyData, TwoUnsignedWords) {
  auto r = BackendKeyData::decode_body(wire_bytes("00 00 30 39 ff ff ff fe"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->process_id, 12345u);
  EXPECT_EQ(r->cancel_id, 4294967294u);
  EXPECT_EQ(failure<BackendKeyData>("00 00 30 39 ff ff ff"),
            "BackendKeyData: expected at least 8 bytes, got 7 (vorn_postgres::message::backend_key_data:28)");
}

TEST(ParameterStatus, NameAndValue) {
  auto r = ParameterStatus::decode_body(wire_bytes(R"("server_version" 00 "16.2" 00)"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "server_version");
  EXPECT_EQ(r->value, "16.2");
  EXPECT_EQ(failure<ParameterStatus>(R"("server_version" 00 "16.2")"),
            "expected NUL in byte sequence (vorn_core::io::buf:25)");
  EXPECT_EQ(failure<ParameterStatus>(R"("a" ff 00 "b" 00)"),
            "invalid utf-8 sequence of 1 bytes from index 1 (vorn_core::io::buf:45)");
}

TEST(CommandComplete, RowsAffectedFromTheLastWord) {
  const std::pair<const char*, std::uint64_t> table[] = {
      {"INSERT 0 5", 5},       {"SELECT 3", 3},        {"BEGIN", 0},
      {"CREATE TABLE", 0},     {"UPDATE 18446744073709551616", 0},
      {"UPDATE 18446744073709551615", 18446744073709551615u},
      {"DELETE 12abc", 12},    {"", 0},
  };
  for (auto [tag, rows] : table) {
    std::vector<std::uint8_t> body(tag, tag + std::strlen(tag));
    body.push_back(0);
    auto r = CommandComplete::decode_body(Bytes(body));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rows_affected(), rows) << tag;
    EXPECT_EQ(r->tag.size(), body.size());
  }
}

TEST(Notification, ChannelAndPayloadAreRawSlices) {
  Bytes body = wire_bytes(R"(00 00 00 2a "jobs" 00 ff fe 00)");
  auto r = Notification::decode_body(body);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->process_id, 42u);
  EXPECT_EQ(r->channel.view(), "jobs");
  EXPECT_EQ(r->payload.view(), "\xff\xfe");
  EXPECT_TRUE(r->payload.shares_storage_with(body));
  EXPECT_EQ(failure<Notification>(R"(00 00 00 2a "jobs" 00 ff)"), "expected NUL in byte sequence (vorn_core::io::buf:25)");
  EXPECT_EQ(failure<Notification>("00 00"),
            "NotificationResponse: expected at least 4 bytes, got 2 (vorn_postgres::message::notification:30)");
}

TEST(ParseComplete, BodyIsNotRead) { EXPECT_TRUE(ParseComplete::decode_body(wire_bytes("01 02"))); }

}  // namespace
}  // namespace vorn::postgres
