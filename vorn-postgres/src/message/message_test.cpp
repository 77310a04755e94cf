#include "vorn/postgres/message/message.h"

#include <gtest/gtest.h>

#include "testing/messages.h"
#include "testing/wire.h"
#include "vorn/postgres/message/authentication.h"
#include "vorn/postgres/error.h"
#include "vorn/postgres/message/query.h"
#include "vorn/postgres/message/response.h"
#include "vorn/postgres/message/startup.h"
#include "vorn/postgres/message/ready_for_query.h"
#include "vorn/postgres/message/sync.h"

namespace vorn::postgres {
namespace {

using testing::wire;
using testing::protocol_text;
using testing::wire_bytes;

static_assert(ProtocolEncode<EncodeMessage<Query>>);
static_assert(ProtocolEncode<Startup>);
static_assert(ProtocolDecode<AuthenticationSaslContinue>);
static_assert(ProtocolDecode<AuthenticationSaslFinal>);
static_assert(ProtocolDecode<Notice>);
static_assert(BackendMessage<DataRow>);
static_assert(BackendMessage<PgDatabaseError>);

TEST(EncodeMessage, FramesBodyAfterExistingBytes) {
  std::vector<std::uint8_t> buf = {0xAA, 0xBB};
  ASSERT_TRUE(encode_message(buf, Sync{}));
  ASSERT_TRUE(encode_message(buf, Query{""}));
  EXPECT_EQ(buf, wire("AA BB 53 00 00 00 04 51 00 00 00 05 00"));
}

TEST(PutLengthPrefixed, BackPatchesLengthCountingItself) {
  std::vector<std::uint8_t> buf = {0x01};
  auto r = put_length_prefixed(buf, [](std::vector<std::uint8_t>& b) -> Result<void> {
    b.insert(b.end(), 10, 0x7E);
    return {};
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(buf, wire("01 00 00 00 0e 7E 7E 7E 7E 7E 7E 7E 7E 7E 7E"));
}

TEST(PutLengthPrefixed, FailingWriterLeavesVectorAsBefore) {
  std::vector<std::uint8_t> buf = {0x01, 0x02};
  auto r = put_length_prefixed(buf, [](std::vector<std::uint8_t>& b) -> Result<void> {
    b.insert(b.end(), {9, 9, 9});
    return unexpected(Error(Error::RowNotFound{}));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::RowNotFound);
  EXPECT_EQ(buf, wire("01 02"));
}

TEST(FrameLength, LimitIsSignedInt32) {
  EXPECT_EQ(*frame_length_checked(2147483647), 2147483647);
  auto r = frame_length_checked(2147483648u);
  ASSERT_FALSE(r);
  EXPECT_EQ(protocol_text(r.error()),
            "message size out of range for protocol: 2147483648 (vorn_postgres::io::buf_mut:30)");
}

// A message whose hint no vector can hold.
struct AbsurdHint {
  static constexpr FrontendMessageFormat FORMAT = FrontendMessageFormat::Query;
  std::size_t body_size_hint() const { return SIZE_MAX - 2; }
  Result<void> encode_body(std::vector<std::uint8_t>&) const { return {}; }
};

TEST(EncodeMessage, FailedReservationIsAnErrorAndWritesNothing) {
  std::vector<std::uint8_t> buf = {0x01};
  auto r = encode_message(buf, AbsurdHint{});
  ASSERT_FALSE(r);
  EXPECT_EQ(protocol_text(r.error()),
            "Postgres protocol: error allocating 18446744073709551615 bytes for encoding message Query: capacity "
            "overflow (vorn_postgres::message:218)");
  EXPECT_EQ(buf, wire("01"));
}

TEST(BackendMessageFormat, EveryTypeByteMapsToItsKind) {
  const std::pair<char, BackendMessageFormat> table[] = {
      {'R', BackendMessageFormat::Authentication},     {'K', BackendMessageFormat::BackendKeyData},
      {'2', BackendMessageFormat::BindComplete},       {'3', BackendMessageFormat::CloseComplete},
      {'C', BackendMessageFormat::CommandComplete},    {'d', BackendMessageFormat::CopyData},
      {'c', BackendMessageFormat::CopyDone},           {'G', BackendMessageFormat::CopyInResponse},
      {'H', BackendMessageFormat::CopyOutResponse},    {'D', BackendMessageFormat::DataRow},
      {'I', BackendMessageFormat::EmptyQueryResponse}, {'E', BackendMessageFormat::ErrorResponse},
      {'n', BackendMessageFormat::NoData},             {'N', BackendMessageFormat::NoticeResponse},
      {'A', BackendMessageFormat::NotificationResponse}, {'t', BackendMessageFormat::ParameterDescription},
      {'S', BackendMessageFormat::ParameterStatus},    {'1', BackendMessageFormat::ParseComplete},
      {'s', BackendMessageFormat::PortalSuspended},    {'Z', BackendMessageFormat::ReadyForQuery},
      {'T', BackendMessageFormat::RowDescription},
  };
  for (auto [byte, format] : table) {
    auto r = backend_format_from_u8(static_cast<std::uint8_t>(byte));
    ASSERT_TRUE(r) << byte;
    EXPECT_EQ(*r, format) << byte;
  }
  EXPECT_EQ(debug_name(BackendMessageFormat::RowDescription), "RowDescription");
  EXPECT_EQ(debug_name(FrontendMessageFormat::PasswordPolymorphic), "PasswordPolymorphic");
}

TEST(BackendMessageFormat, UnknownTypeByteShownAsCharLiteral) {
  const std::pair<std::uint8_t, std::string> table[] = {
      {0x78, "unknown message type: 'x' (vorn_postgres::message:172)"},
      {0x00, "unknown message type: '\\0' (vorn_postgres::message:172)"},
      {0x7f, "unknown message type: '\\u{7f}' (vorn_postgres::message:172)"},
      {'\'', "unknown message type: '\\'' (vorn_postgres::message:172)"},
      {'\n', "unknown message type: '\\n' (vorn_postgres::message:172)"},
  };
  for (const auto& [byte, text] : table) {
    auto r = backend_format_from_u8(byte);
    ASSERT_FALSE(r);
    EXPECT_EQ(protocol_text(r.error()), text);
  }
}

TEST(ReceivedMessage, KindMismatchNamesBothKinds) {
  ReceivedMessage m{BackendMessageFormat::ReadyForQuery, wire_bytes("49")};
  auto r = std::move(m).decode<Authentication>();
  ASSERT_FALSE(r);
  EXPECT_EQ(protocol_text(r.error()),
            "Postgres protocol error: expected Authentication, got ReadyForQuery (vorn_postgres::message:129)");
}

TEST(ReceivedMessage, BodyProtocolErrorIsWrappedWithItsSuffixKept) {
  ReceivedMessage m{BackendMessageFormat::ReadyForQuery, wire_bytes("58")};
  auto r = std::move(m).decode<ReadyForQuery>();
  ASSERT_FALSE(r);
  EXPECT_EQ(protocol_text(r.error()),
            "Postgres protocol error (reading ReadyForQuery): unknown transaction status: 'X' "
            "(vorn_postgres::message::ready_for_query:34) (vorn_postgres::message:138)");
}

// A body decoder that fails with a kind other than Protocol.
struct NotFoundBody {
  static constexpr BackendMessageFormat FORMAT = BackendMessageFormat::NoData;
  static Result<NotFoundBody> decode_body(Bytes) { return unexpected(Error(Error::RowNotFound{})); }
};

TEST(ReceivedMessage, OtherErrorKindsPassUnchanged) {
  auto r = ReceivedMessage{BackendMessageFormat::NoData, Bytes()}.decode<NotFoundBody>();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::RowNotFound);
}

}  // namespace
}  // namespace vorn::postgres
