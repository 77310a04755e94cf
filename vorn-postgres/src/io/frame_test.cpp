/*
 * Feeds raw bytes to Frame and checks that it cuts off complete messages, reports how many bytes
 * it needs and rejects bad headers. The buffer is shared between successive calls, so each step
 * depends on what the previous one removed.
 */
#include "vorn/postgres/io/frame.h"

#include <gtest/gtest.h>

#include "testing/messages.h"
#include "testing/wire.h"

namespace vorn::postgres {
namespace {

using testing::protocol_text;
using testing::wire;

constexpr Frame kFrame{1024};

TEST(Frame, CutsCompleteMessagesAndAsksForMissingBytes) {
  // The length counts its own four bytes but not the type byte, so length 5 leaves one body byte,
  // "I". The last three bytes begin a third message.
  BytesMut buf = BytesMut::copy_from(wire(R"(5A 00 00 00 05 "I" 31 00 00 00 04 43 00 00)"));
  auto first = kFrame(buf);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->is_done());
  EXPECT_EQ(first->get()->format, BackendMessageFormat::ReadyForQuery);
  EXPECT_EQ(first->get()->contents.view(), "I");

  auto second = kFrame(buf);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->is_done());
  EXPECT_EQ(second->get()->format, BackendMessageFormat::ParseComplete);
  EXPECT_TRUE(second->get()->contents.empty());

  // A header of three bytes: five are needed.
  auto third = kFrame(buf);
  ASSERT_TRUE(third);
  ASSERT_FALSE(third->is_done());
  EXPECT_EQ(third->needed(), 5u);
  // This completes the length as 9, so the message needs 1 + 9 = 10 bytes in total while only 7
  // are present.
  buf.extend_from_slice(wire("00 09 00 00"));
  auto fourth = kFrame(buf);
  ASSERT_TRUE(fourth);
  ASSERT_FALSE(fourth->is_done());
  EXPECT_EQ(fourth->needed(), 10u);
  EXPECT_EQ(buf.size(), 7u);  // nothing is removed while the body is missing
}

TEST(Frame, BadHeaderFailsAndRemovesNothing) {
  // 0x401 is 1025, one above kFrame's limit. The 'x' row has a valid length, so only its type can
  // fail.
  const std::pair<std::string, std::string> table[] = {
      {"78 00 00 00 04", "unknown message type: 'x' (vorn_postgres::message:172)"},
      {"5A 00 00 00 03", "message length below 4: 3 (vorn_postgres::connection::stream:104)"},
      {"5A 00 00 00 00", "message length below 4: 0 (vorn_postgres::connection::stream:104)"},
      {"5A 00 00 04 01", "message length 1025 exceeds the limit of 1024"},
      {"5A FF FF FF FF", "message length 4294967295 exceeds the limit of 1024"},
  };
  for (const auto& [bytes, text] : table) {
    BytesMut buf = BytesMut::copy_from(wire(bytes));
    auto r = kFrame(buf);
    ASSERT_FALSE(r) << bytes;
    EXPECT_EQ(protocol_text(r.error()), text);
    EXPECT_EQ(buf.size(), 5u);
  }
}

}  // namespace
}  // namespace vorn::postgres
