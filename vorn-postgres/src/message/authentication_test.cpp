/*
 * Checks authentication decoding at three levels: whole request bodies, the SASL mechanism list
 * and the two SCRAM server messages. Request bodies are written as wire text and compared through
 * debug(), while SCRAM messages go straight to protocol_decode. The tables record how lenient the
 * parser is, as with odd iteration counts, as well as the exact texts of its failures.
 */
#include "vorn/postgres/message/authentication.h"

#include <gtest/gtest.h>

#include "testing/messages.h"
#include "testing/wire.h"
#include "vorn/core/base64.h"

namespace vorn::postgres {
namespace {

using testing::protocol_text;
using testing::wire_bytes;

TEST(Authentication, DecodesEachRequest) {
  // In the SCRAM rows the Base64 text "QSNP" decodes to 0x41 0x23 0x4F, shown as [65, 35, 79], and
  // "AQI=" decodes to [1, 2].
  const std::pair<const char*, const char*> table[] = {
      {"00 00 00 00", "Ok"},
      {"00 00 00 03", "CleartextPassword"},
      {"00 00 00 05 01 02 03 04", "Md5Password(AuthenticationMd5Password { salt: [1, 2, 3, 4] })"},
      {R"(00 00 00 0a "SCRAM-SHA-256" 00 00)", R"(Sasl(AuthenticationSasl(b"SCRAM-SHA-256\0\0")))"},
      {R"(00 00 00 0b "r=abc,s=QSNP,i=4096")",
       R"(SaslContinue(AuthenticationSaslContinue { salt: [65, 35, 79], iterations: 4096, nonce: "abc", message: "r=abc,s=QSNP,i=4096" }))"},
      {R"(00 00 00 0c "v=AQI=")", "SaslFinal(AuthenticationSaslFinal { verifier: [1, 2] })"},
      // Bytes after the last field are ignored.
      {"00 00 00 00 ff ff", "Ok"},
  };
  for (auto [body, debug] : table) {
    auto r = Authentication::decode_body(wire_bytes(body));
    ASSERT_TRUE(r) << body << ": " << r.error().display();
    EXPECT_EQ(r->debug(), debug) << body;
  }
}

TEST(Authentication, RejectsUnknownCodesAndShortBodies) {
  // The counts in the errors are relative to the field being read: the salt row has 7 bytes, of
  // which 4 went to the code, so it reports 3.
  const std::pair<const char*, const char*> table[] = {
      {"00 00 00 02", "unknown authentication method: 2 (vorn_postgres::message::authentication:84)"},
      {"00 00 00 07", "unknown authentication method: 7 (vorn_postgres::message::authentication:84)"},
      {"00 00 00 0d", "unknown authentication method: 13 (vorn_postgres::message::authentication:84)"},
      {"ff ff ff ff", "unknown authentication method: 4294967295 (vorn_postgres::message::authentication:84)"},
      {"", "Authentication request code: expected at least 4 bytes, got 0 "
           "(vorn_postgres::message::authentication:70)"},
      {"00 00 05", "Authentication request code: expected at least 4 bytes, got 3 "
                   "(vorn_postgres::message::authentication:70)"},
      {"00 00 00 05 01 02 03", "AuthenticationMD5Password salt: expected at least 4 bytes, got 3 "
                               "(vorn_postgres::message::authentication:76)"},
  };
  for (auto [body, text] : table) {
    auto r = Authentication::decode_body(wire_bytes(body));
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(protocol_text(r.error()), text);
  }
}

// Collects names until the iterator first returns nothing. `sasl` stays alive for the whole loop
// and each name is copied, because the iterator yields views.
std::vector<std::string> mechanisms(const char* bytes) {
  AuthenticationSasl sasl(wire_bytes(bytes));
  std::vector<std::string> out;
  auto it = sasl.mechanisms();
  while (auto name = it.next()) out.emplace_back(*name);
  return out;
}

TEST(SaslMechanisms, ListEndsAtEmptyNameMissingNulOrBadText) {
  using V = std::vector<std::string>;
  EXPECT_EQ(mechanisms(R"("SCRAM-SHA-256-PLUS" 00 "SCRAM-SHA-256" 00 00)"), (V{"SCRAM-SHA-256-PLUS", "SCRAM-SHA-256"}));
  // Without the closing empty name the list ends where the bytes do, and both names are still
  // returned.
  EXPECT_EQ(mechanisms(R"("SCRAM-SHA-256-PLUS" 00 "SCRAM-SHA-256" 00)"), (V{"SCRAM-SHA-256-PLUS", "SCRAM-SHA-256"}));
  EXPECT_EQ(mechanisms(""), V{});
  // A zero in first position is an empty name, so the mechanism after it is never reached.
  EXPECT_EQ(mechanisms("00 \"SCRAM-SHA-256\" 00"), V{});
  // A name without its NUL is dropped, but those before it are kept.
  EXPECT_EQ(mechanisms(R"("SCRAM-SHA-256" 00 "unterminated")"), V{"SCRAM-SHA-256"});
  // The byte ff isn't valid UTF-8, and iteration stops there instead of skipping ahead to "B".
  EXPECT_EQ(mechanisms(R"("A" 00 ff 00 "B" 00)"), V{"A"});
}

struct ScramFirstCase {
  const char* input;
  std::string nonce;
  std::vector<std::uint8_t> salt;
  std::uint32_t iterations;
};

TEST(AuthenticationSaslContinue, ReadsAttributes) {
  // The iteration rows mark the edges of the number parser. A bare sign and "-0" give 0,
  // 4294967295 is the largest value that fits, and one more falls back to 4096, as do "-5" and
  // "x". In "r=a,r=b" the later nonce wins.
  const ScramFirstCase table[] = {
      {"r=abc,s=QSNP,i=4096", "abc", {0x41, 0x23, 0x4F}, 4096},
      {"r=abc,s=QSNP", "abc", {0x41, 0x23, 0x4F}, 4096},
      {"r=abc,i=x", "abc", {}, 4096},
      {"i=10000abc", "", {}, 10000},
      {"i=+", "", {}, 0},
      {"i=-", "", {}, 0},
      {"i=-0", "", {}, 0},
      {"i=-5", "", {}, 4096},
      {"i=4294967296", "", {}, 4096},
      {"i=4294967295", "", {}, 4294967295u},
      {"r=a,r=b", "b", {}, 4096},
      {"r=abc,m=ext", "abc", {}, 4096},
      // The byte after the key is skipped whatever it is.
      {"r:xyz", "xyz", {}, 4096},
      {"s=", "", {}, 4096},
  };
  for (const ScramFirstCase& c : table) {
    auto r = protocol_decode<AuthenticationSaslContinue>(Bytes::copy_from(std::string_view(c.input)));
    ASSERT_TRUE(r) << c.input << ": " << r.error().display();
    EXPECT_EQ(r->nonce(), c.nonce) << c.input;
    EXPECT_EQ(r->salt(), c.salt) << c.input;
    EXPECT_EQ(r->iterations(), c.iterations) << c.input;
    // The message is kept exactly as received, including attributes the parser skips.
    EXPECT_EQ(r->message(), c.input);
  }
}

TEST(AuthenticationSaslContinue, RejectsMalformedMessages) {
  // An empty attribute fails wherever it stands: after a trailing comma, between two commas or as
  // the whole message. "QR==" has the right length, but its last symbol carries bits beyond the
  // one decoded byte. The index is 0 for the bad nonce, counted within the nonce, and 6 for the
  // bad "m" value, counted within the message.
  const std::pair<std::string_view, const char*> table[] = {
      {"r=abc,", "invalid SCRAM attribute b\"\": expected a key, '=' and a value "
                 "(vorn_postgres::message::authentication:150)"},
      {"", "invalid SCRAM attribute b\"\": expected a key, '=' and a value (vorn_postgres::message::authentication:150)"},
      {"r=abc,,i=1", "invalid SCRAM attribute b\"\": expected a key, '=' and a value "
                     "(vorn_postgres::message::authentication:150)"},
      {"r=abc,s", "invalid SCRAM attribute b\"s\": expected a key, '=' and a value "
                  "(vorn_postgres::message::authentication:150)"},
      // Base64 and UTF-8 failures carry the decoder's text, no suffix.
      {"r=abc,s=QSN", "invalid base64 length 3: not a multiple of 4"},
      {"s=QSN!", "invalid base64 symbol 33, offset 3"},
      {"s=QR==", "invalid base64 last symbol 82, offset 1"},
      {"r=\xff", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"r=a,m=\xe2\x82", "incomplete utf-8 byte sequence from index 6"},
  };
  for (auto [input, text] : table) {
    auto r = protocol_decode<AuthenticationSaslContinue>(Bytes::copy_from(input));
    ASSERT_FALSE(r) << input;
    EXPECT_EQ(protocol_text(r.error()), text) << input;
  }
}

// Compares addresses rather than text, since equal text wouldn't reveal a copy. The nonce begins
// two bytes in, after "r=".
TEST(AuthenticationSaslContinue, NonceAndMessageBorrowTheBody) {
  Bytes body = Bytes::copy_from(std::string_view("r=abc,s=QSNP"));
  const std::uint8_t* start = body.data();
  auto r = protocol_decode<AuthenticationSaslContinue>(body);
  ASSERT_TRUE(r);
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(r->nonce().data()), start + 2);
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(r->message().data()), start);
}

TEST(AuthenticationSaslFinal, ReadsVerifierAndIgnoresServerError) {
  std::vector<std::uint8_t> signature;
  // The values run from 0 to 31 * 7 = 217, so they all differ and fit in a byte, and a shifted or
  // reordered result would be noticed.
  for (int i = 0; i < 32; ++i) signature.push_back(static_cast<std::uint8_t>(i * 7));
  std::string message = "v=" + base64_encode(signature);
  auto r = protocol_decode<AuthenticationSaslFinal>(Bytes::copy_from(std::string_view(message)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->verifier(), signature);

  // A server error has no 'v' attribute, so it decodes successfully and leaves the verifier empty.
  auto error = protocol_decode<AuthenticationSaslFinal>(Bytes::copy_from(std::string_view("e=invalid-proof")));
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->verifier().empty());

  // "AQ==" is the byte 1 and "Ag==" the byte 2; the later attribute replaces the earlier one.
  auto later = protocol_decode<AuthenticationSaslFinal>(Bytes::copy_from(std::string_view("v=AQ==,v=Ag==")));
  ASSERT_TRUE(later);
  EXPECT_EQ(later->verifier(), std::vector<std::uint8_t>{2});

  // The verifier itself is fine here, but the comma starts another attribute, which is empty.
  auto trailing = protocol_decode<AuthenticationSaslFinal>(Bytes::copy_from(std::string_view("v=AQ==,")));
  ASSERT_FALSE(trailing);
  // The value after "v=" is "AQ=", three symbols long, hence the length in the expected text.
  auto bad = protocol_decode<AuthenticationSaslFinal>(Bytes::copy_from(std::string_view("v=AQ=")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(protocol_text(bad.error()), "invalid base64 length 3: not a multiple of 4");
}

}  // namespace
}  // namespace vorn::postgres
