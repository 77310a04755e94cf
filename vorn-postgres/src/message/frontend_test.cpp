// Byte-exact encodings of the frontend messages and the startup packet.

#include <gtest/gtest.h>

#include <functional>

#include "testing/messages.h"
#include "testing/wire.h"
#include "vorn/postgres/message/close.h"
#include "vorn/postgres/message/describe.h"
#include "vorn/postgres/message/execute.h"
#include "vorn/postgres/message/password.h"
#include "vorn/postgres/message/query.h"
#include "vorn/postgres/message/sasl.h"
#include "vorn/postgres/message/startup.h"
#include "vorn/postgres/message/sync.h"

namespace vorn::postgres {
namespace {

using testing::framed;
using testing::hex;
using testing::wire;

std::vector<std::uint8_t> startup(const Startup& s) {
  std::vector<std::uint8_t> buf;
  auto r = s.encode_with(buf);
  if (!r) ADD_FAILURE() << r.error().display();
  return buf;
}

struct WireCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> encode;
  const char* expected;
};

const std::pair<std::string_view, std::string_view> kTwoParams[] = {{"client_encoding", "UTF8"}, {"TimeZone", "UTC"}};

const WireCase kWireCases[] = {
    {"sync", [] { return framed(Sync{}); }, "53 00 00 00 04"},
    {"empty query", [] { return framed(Query{""}); }, "51 00 00 00 05 00"},
    {"query", [] { return framed(Query{"SELECT 1"}); }, R"(51 00 00 00 0d "SELECT 1" 00)"},
    {"describe statement 1", [] { return framed(Describe::statement(StatementId::numbered(1))); },
     R"(44 00 00 00 0e 53 "vorn_s_1" 00)"},
    {"describe unnamed portal", [] { return framed(Describe::portal(PortalId::unnamed())); }, "44 00 00 00 06 50 00"},
    {"close unnamed portal", [] { return framed(Close::portal(PortalId::unnamed())); }, "43 00 00 00 06 50 00"},
    {"close statement 12", [] { return framed(Close::statement(StatementId::numbered(12))); },
     R"(43 00 00 00 0f 53 "vorn_s_12" 00)"},
    {"execute without limit", [] { return framed(Execute{PortalId::unnamed(), 0}); }, "45 00 00 00 09 00 00 00 00 00"},
    {"execute limit above int32", [] { return framed(Execute{PortalId::unnamed(), 0x80000001u}); },
     "45 00 00 00 09 00 80 00 00 01"},
    {"empty cleartext password", [] { return framed(Password{Password::Cleartext{""}}); }, "70 00 00 00 05 00"},
    {"cleartext password", [] { return framed(Password{Password::Cleartext{"hunter2"}}); },
     R"(70 00 00 00 0c "hunter2" 00)"},
    {"md5 password", [] { return framed(Password{Password::Md5{"secret", "alice", {1, 2, 3, 4}}}); },
     R"(70 00 00 00 28 "md598a0412b9c31436fc53776e863350083" 00)"},
    {"sasl initial response", [] { return framed(SaslInitialResponse{"n,,n=,r=abc", false}); },
     R"(70 00 00 00 21 "SCRAM-SHA-256" 00 00 00 00 0b "n,,n=,r=abc")"},
    {"sasl initial response with channel binding", [] { return framed(SaslInitialResponse{"xy", true}); },
     R"(70 00 00 00 1d "SCRAM-SHA-256-PLUS" 00 00 00 00 02 "xy")"},
    {"sasl response", [] { return framed(SaslResponse{"c=biws,r=abc"}); }, R"(70 00 00 00 10 "c=biws,r=abc")"},
    {"startup with user only", [] { return startup(Startup{"u", std::nullopt, {}}); },
     "00 00 00 10 00 03 00 00 75 73 65 72 00 75 00 00"},
    {"startup with database and parameters", [] { return startup(Startup{"bob", "shop", kTwoParams}); },
     R"(00 00 00 42 00 03 00 00 "user" 00 "bob" 00 "database" 00 "shop" 00
        "client_encoding" 00 "UTF8" 00 "TimeZone" 00 "UTC" 00 00)"},
    {"startup without user", [] { return startup(Startup{std::nullopt, std::nullopt, {}}); }, "00 00 00 09 00 03 00 00 00"},
};

TEST(FrontendMessages, EncodeByteExact) {
  for (const WireCase& c : kWireCases) EXPECT_EQ(hex(c.encode()), hex(wire(c.expected))) << c.name;
}

TEST(FrontendMessages, LengthsOfVariableMessages) {
  // Md5: always 41 bytes; SaslInitialResponse: 22 + n; SaslResponse: 4 + n (after the type byte).
  for (std::string_view password : {"", "x", "a much longer password than usual"}) {
    EXPECT_EQ(framed(Password{Password::Md5{password, "user", {9, 9, 9, 9}}}).size(), 41u);
  }
  std::string response(300, 'r');
  EXPECT_EQ(framed(SaslInitialResponse{response, false}).size(), 1 + 22 + response.size());
  EXPECT_EQ(framed(SaslResponse{response}).size(), 1 + 4 + response.size());
}

TEST(FrontendMessages, SizeHints) {
  EXPECT_EQ(Password{Password::Cleartext{""}}.body_size_hint(), 1u);
  EXPECT_EQ(Password{Password::Cleartext{"1234567"}}.body_size_hint(), 8u);
  EXPECT_EQ(Password{Password::Cleartext{"12345678"}}.body_size_hint(), 16u);
  EXPECT_EQ((Password{Password::Md5{"p", "u", {}}}.body_size_hint()), 36u);
  EXPECT_EQ(Sync{}.body_size_hint(), 0u);
  // Exact hints: body length = frame length - 5.
  EXPECT_EQ(Query{"SELECT 1"}.body_size_hint(), 9u);
  EXPECT_EQ(Describe::statement(StatementId::numbered(1)).body_size_hint(), 10u);
  EXPECT_EQ((Execute{PortalId::unnamed(), 0}.body_size_hint()), 5u);
  EXPECT_EQ((SaslInitialResponse{"abc", false}.body_size_hint()), 21u);
}

// A NUL inside a string field would end the field early on the server and inject what follows
// as further fields; such texts are refused before anything is written.
TEST(FrontendMessages, NulInStringFieldIsRejectedBeforeWriting) {
  using namespace std::string_view_literals;
  const std::pair<std::string_view, std::string_view> injected_param[] = {{"application_name", "x\0options"sv}};
  struct Case {
    const char* name;
    std::function<Result<void>(std::vector<std::uint8_t>&)> encode;
    const char* text;
  };
  const Case cases[] = {
      {"query", [](auto& b) { return encode_message(b, Query{"SELECT 1\0; DROP TABLE t"sv}); },
       "SQL text contains a NUL byte at offset 8, which a PostgreSQL protocol string cannot carry"},
      {"cleartext password", [](auto& b) { return encode_message(b, Password{Password::Cleartext{"pw\0x"sv}}); },
       "password contains a NUL byte at offset 2, which a PostgreSQL protocol string cannot carry"},
      {"md5 user name", [](auto& b) { return encode_message(b, Password{Password::Md5{"pw", "\0"sv, {}}}); },
       "user name contains a NUL byte at offset 0, which a PostgreSQL protocol string cannot carry"},
      {"startup user", [](auto& b) { return Startup{"bob\0database"sv, std::nullopt, {}}.encode_with(b); },
       "startup user name contains a NUL byte at offset 3, which a PostgreSQL protocol string cannot carry"},
      {"startup database", [](auto& b) { return Startup{"bob", "db\0"sv, {}}.encode_with(b); },
       "startup database name contains a NUL byte at offset 2, which a PostgreSQL protocol string cannot carry"},
      {"startup value", [&](auto& b) { return Startup{"bob", std::nullopt, injected_param}.encode_with(b); },
       "startup parameter value contains a NUL byte at offset 1, which a PostgreSQL protocol string cannot carry"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> buf = {0x53, 0x00, 0x00, 0x00, 0x04};
    auto r = c.encode(buf);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), Error::Kind::InvalidArgument) << c.name;
    EXPECT_EQ(r.error().display(), c.text) << c.name;
    EXPECT_EQ(buf, wire("53 00 00 00 04")) << c.name;
  }
}

}  // namespace
}  // namespace vorn::postgres
