// Parse, Bind and the statement descriptions: byte-exact encodings and decoder tables.

#include <gtest/gtest.h>

#include <functional>

#include "testing/messages.h"
#include "testing/wire.h"
#include "vorn/postgres/message/bind.h"
#include "vorn/postgres/message/data_row.h"
#include "vorn/postgres/message/parameter_description.h"
#include "vorn/postgres/message/parse.h"
#include "vorn/postgres/message/ready_for_query.h"
#include "vorn/postgres/message/row_description.h"
#include "vorn/postgres/message/sync.h"

namespace vorn::postgres {
namespace {

using testing::framed;
using testing::hex;
using testing::protocol_text;
using testing::wire;
using testing::wire_bytes;

const Oid kInt4[] = {Oid(23)};
const Oid kManyTypes[] = {Oid(16), Oid(21), Oid(23), Oid(20), Oid(25), Oid(26), Oid(700), Oid(701), Oid(1043), Oid(2950)};
const PgValueFormat kBinary[] = {PgValueFormat::Binary};
const PgValueFormat kTextBinary[] = {PgValueFormat::Text, PgValueFormat::Binary};
const std::uint8_t kOneNull[] = {0xff, 0xff, 0xff, 0xff};
const std::uint8_t kInt4Seven[] = {0, 0, 0, 4, 0, 0, 0, 7};

struct WireCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> encode;
  const char* expected;
};

const WireCase kWireCases[] = {
    {"parse unnamed, no types", [] { return framed(Parse{StatementId::unnamed(), "SELECT 1", {}}); },
     R"(50 00 00 00 10 00 "SELECT 1" 00 00 00)"},
    {"parse statement 3 with int4", [] { return framed(Parse{StatementId::numbered(3), "SELECT $1", kInt4}); },
     R"(50 00 00 00 1d "vorn_s_3" 00 "SELECT $1" 00 00 01 00 00 00 17)"},
    {"parse with ten types", [] { return framed(Parse{StatementId::numbered(1), "", kManyTypes}); },
     R"(50 00 00 00 38 "vorn_s_1" 00 00 00 0a
        00 00 00 10 00 00 00 15 00 00 00 17 00 00 00 14 00 00 00 19
        00 00 00 1a 00 00 02 bc 00 00 02 bd 00 00 04 13 00 00 0b 86)"},
    {"bind nothing, binary results", [] { return framed(Bind{PortalId::unnamed(), StatementId::unnamed(), {}, 0, {}, kBinary}); },
     "42 00 00 00 0e 00 00 00 00 00 00 00 01 00 01"},
    {"bind one NULL", [] { return framed(Bind{PortalId::unnamed(), StatementId::unnamed(), kBinary, 1, kOneNull, kBinary}); },
     "42 00 00 00 14 00 00 00 01 00 01 00 01 ff ff ff ff 00 01 00 01"},
    {"bind statement 2, int4 7, text and binary formats",
     [] { return framed(Bind{PortalId::unnamed(), StatementId::numbered(2), kTextBinary, 1, kInt4Seven, {}}); },
     R"(42 00 00 00 20 00 "vorn_s_2" 00 00 02 00 00 00 01 00 01 00 00 00 04 00 00 00 07 00 00)"},
};

TEST(EncodeMessage, ManyMessagesInOneBufferMoveItLogarithmically) {
  std::vector<std::uint8_t> buf;
  const std::uint8_t* storage = buf.data();
  int moves = 0;
  for (int i = 0; i < 20000; ++i) {
    ASSERT_TRUE(encode_message(buf, Bind{PortalId::unnamed(), StatementId::numbered(7), kBinary, 1, kInt4Seven, kBinary}));
    ASSERT_TRUE(encode_message(buf, Sync{}));
    if (buf.data() != storage) ++moves, storage = buf.data();
  }
  EXPECT_EQ(buf.size(), 20000 * (framed(Bind{PortalId::unnamed(), StatementId::numbered(7), kBinary, 1, kInt4Seven,
                                             kBinary}).size() + 5));
  EXPECT_LE(moves, 24) << "about 800 KB in at most 24 doublings";
}

TEST(StatementMessages, EncodeByteExact) {
  for (const WireCase& c : kWireCases) EXPECT_EQ(hex(c.encode()), hex(wire(c.expected))) << c.name;
  EXPECT_EQ((Parse{StatementId::numbered(1), "", kManyTypes}.body_size_hint()), 0x38u - 4);
  EXPECT_EQ((Bind{PortalId::unnamed(), StatementId::numbered(2), kTextBinary, 1, kInt4Seven, {}}.body_size_hint()),
            0x20u - 4);
}

TEST(Parse, AtMost65535ParameterTypes) {
  std::vector<Oid> types(65535, Oid(23));
  std::vector<std::uint8_t> buf;
  ASSERT_TRUE(encode_message(buf, Parse{StatementId::unnamed(), "", types}));
  EXPECT_EQ(buf.size(), 1 + 4 + 2 + 2 + 65535u * 4);

  types.push_back(Oid(23));
  buf = {0xAA};
  auto r = encode_message(buf, Parse{StatementId::unnamed(), "SELECT 1", types});
  ASSERT_FALSE(r);
  EXPECT_EQ(protocol_text(r.error()),
            "param_types.len() too large for binary protocol: 65536 (vorn_postgres::message::parse:49)");
  // Only the type byte stays; the write buffer drops it before the next write.
  EXPECT_EQ(buf, wire("AA 50"));
}

TEST(Parse, NulInSqlIsRejectedBeforeWriting) {
  using namespace std::string_view_literals;
  std::vector<std::uint8_t> buf;
  auto r = encode_message(buf, Parse{StatementId::numbered(1), "SELECT 1\0injected"sv, {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "SQL text contains a NUL byte at offset 8, which a PostgreSQL protocol string cannot carry");
  EXPECT_TRUE(buf.empty());
}

TEST(Bind, AtMost65535FormatCodes) {
  std::vector<PgValueFormat> formats(65536, PgValueFormat::Binary);
  std::vector<std::uint8_t> buf;
  auto params = encode_message(buf, Bind{PortalId::unnamed(), StatementId::unnamed(), formats, 0, {}, {}});
  ASSERT_FALSE(params);
  EXPECT_EQ(protocol_text(params.error()), "too many parameter format codes (65536) (vorn_postgres::message::bind:79)");
  auto results = encode_message(buf, Bind{PortalId::unnamed(), StatementId::unnamed(), {}, 0, {}, formats});
  ASSERT_FALSE(results);
  EXPECT_EQ(protocol_text(results.error()), "too many result format codes (65536) (vorn_postgres::message::bind:93)");
  EXPECT_EQ(buf, wire("42 42"));
}

TEST(ParameterDescription, KeepsEveryOidInOrder) {
  auto r = ParameterDescription::decode_body(
      wire_bytes("00 07 00 00 00 17 00 00 00 19 00 00 00 14 00 00 00 10 00 00 00 15 00 00 00 1a 00 00 0b 86"));
  ASSERT_TRUE(r);
  std::vector<std::uint32_t> oids;
  for (Oid o : r->types) oids.push_back(o.value);
  EXPECT_EQ(oids, (std::vector<std::uint32_t>{23, 25, 20, 16, 21, 26, 2950}));
  EXPECT_TRUE(r->types.spilled());
  auto few = ParameterDescription::decode_body(wire_bytes("00 01 00 00 00 17"));
  ASSERT_TRUE(few);
  EXPECT_FALSE(few->types.spilled());

  const std::pair<const char*, const char*> failures[] = {
      {"00", "ParameterDescription: expected at least 2 bytes, got 1 (vorn_postgres::message::parameter_description:30)"},
      {"00 02 00 00 00 17 00 00", "ParameterDescription OIDs: expected at least 8 bytes, got 6 "
                                  "(vorn_postgres::message::parameter_description:34)"},
      {"ff ff", "ParameterDescription OIDs: expected at least 262140 bytes, got 0 "
                "(vorn_postgres::message::parameter_description:34)"},
  };
  for (auto [body, text] : failures) {
    auto f = ParameterDescription::decode_body(wire_bytes(body));
    ASSERT_FALSE(f) << body;
    EXPECT_EQ(protocol_text(f.error()), text);
  }
}

TEST(RowDescription, DecodesFields) {
  auto r = RowDescription::decode_body(wire_bytes(R"(00 02
      "id" 00 00 00 40 00 00 01 00 00 00 17 00 04 ff ff ff ff 00 01
      "?column?" 00 00 00 00 00 00 00 00 00 00 19 ff ff 00 00 00 2a 00 00)"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->fields.size(), 2u);
  const Field& id = r->fields[0];
  EXPECT_EQ(id.name, "id");
  EXPECT_EQ(id.table_oid, Oid(16384));
  EXPECT_EQ(id.attribute_number, 1);
  EXPECT_EQ(id.type_oid, Oid(23));
  EXPECT_EQ(id.type_size, 4);
  EXPECT_EQ(id.type_modifier, -1);
  EXPECT_EQ(id.format, 1);
  const Field& anon = r->fields[1];
  EXPECT_EQ(anon.name, "?column?");
  EXPECT_FALSE(anon.table_oid);
  EXPECT_FALSE(anon.attribute_number);
  EXPECT_EQ(anon.type_oid, Oid(25));
  EXPECT_EQ(anon.type_size, -1);
  EXPECT_EQ(anon.type_modifier, 42);
  EXPECT_EQ(anon.format, 0);
}

TEST(RowDescription, ShortBodiesFail) {
  const std::pair<const char*, const char*> table[] = {
      {"00", "expected at least 2 bytes, got 1 (vorn_postgres::message::row_description:49)"},
      {R"(00 01 "id" 00 00 00 40 00 00 01 00 00 00 17 00 04 ff ff ff ff 00)",
       "expected at least 18 bytes after field name \"id\", got 17 (vorn_postgres::message::row_description:62)"},
      {R"(00 01 "id")", "expected NUL in byte sequence (vorn_core::io::buf:25)"},
      {R"(00 01 ff 00)", "invalid utf-8 sequence of 1 bytes from index 0 (vorn_core::io::buf:45)"},
      {R"(ff ff "a" 00 00 00 00 00 00 00 00 00 00 19 ff ff 00 00 00 2a 00 00)",
       "expected NUL in byte sequence (vorn_core::io::buf:25)"},
  };
  for (auto [body, text] : table) {
    auto r = RowDescription::decode_body(wire_bytes(body));
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(protocol_text(r.error()), text);
  }
}

TEST(DataRow, RangesAndNulls) {
  auto r = ReceivedMessage{BackendMessageFormat::DataRow, wire_bytes("00 03 ff ff ff ff 00 00 00 02 41 42 00 00 00 00 ff")}
               .decode<DataRow>();
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->len(), 3u);
  EXPECT_FALSE(r->get(0));
  ASSERT_TRUE(r->get(1));
  EXPECT_EQ(std::vector<std::uint8_t>(r->get(1)->begin(), r->get(1)->end()), wire("41 42"));
  ASSERT_TRUE(r->get(2));
  EXPECT_TRUE(r->get(2)->empty());
  auto minus_two = DataRow::decode_body(wire_bytes("00 01 ff ff ff fe"));
  ASSERT_TRUE(minus_two);
  EXPECT_FALSE(minus_two->get(0));
  EXPECT_EQ(DataRow::decode_body(wire_bytes("00 00 01 02"))->len(), 0u);
}

TEST(DataRow, OverflowAndCutOffFailThroughTheTypedDecode) {
  const std::pair<const char*, const char*> table[] = {
      {"00", "Postgres protocol error (reading DataRow): expected at least 2 bytes, got 1 "
             "(vorn_postgres::message::data_row:33) (vorn_postgres::message:138)"},
      {"00 01 00 00", "Postgres protocol error (reading DataRow): expected 4 bytes at offset 2, got 2 "
                      "(vorn_postgres::message::data_row:51) (vorn_postgres::message:138)"},
      {"00 02 00 00 00 00", "Postgres protocol error (reading DataRow): expected 4 bytes at offset 6, got 0 "
                            "(vorn_postgres::message::data_row:51) (vorn_postgres::message:138)"},
      {"00 01 7f ff ff ff 41", "Postgres protocol error (reading DataRow): value at offset 6 with length 2147483647 "
                               "ends past the data row of 7 bytes (vorn_postgres::message::data_row:72) "
                               "(vorn_postgres::message:138)"},
  };
  for (auto [body, text] : table) {
    auto r = ReceivedMessage{BackendMessageFormat::DataRow, wire_bytes(body)}.decode<DataRow>();
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(protocol_text(r.error()), text);
  }
  auto past = DataRow::decode_body(wire_bytes("00 01 00 00 00 05 41"));
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().kind(), Error::Kind::Protocol);
  auto other = ReceivedMessage{BackendMessageFormat::ReadyForQuery, wire_bytes("49")}.decode<DataRow>();
  ASSERT_FALSE(other);
  EXPECT_EQ(protocol_text(other.error()),
            "Postgres protocol error: expected DataRow, got ReadyForQuery (vorn_postgres::message:129)");
}

}  // namespace
}  // namespace vorn::postgres
