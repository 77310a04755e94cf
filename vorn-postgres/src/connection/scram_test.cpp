/*
 * Checks the SCRAM client against the published RFC 7677 exchange and against altered, truncated
 * and out-of-range server input, without a connection. Small helpers turn literal text into the
 * decoded messages that Exchange takes. Tests that start an Exchange pass a fixed nonce, so that
 * the expected messages and signatures are constant; gen_nonce is tested apart for its shape.
 */
#include "connection/scram.h"

#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "vorn/core/base64.h"

namespace vorn::postgres::scram {
namespace {

// value() takes the decoding as given, so a text passed here must decode even when the exchange is
// to refuse it.
AuthenticationSaslContinue server_first(std::string_view text) {
  return AuthenticationSaslContinue::decode_with(Bytes::copy_from(text)).value();
}
AuthenticationSaslFinal server_final(std::string_view text) {
  return AuthenticationSaslFinal::decode_with(Bytes::copy_from(text)).value();
}
AuthenticationSasl mechanisms(std::string_view names) { return AuthenticationSasl(Bytes::copy_from(names)); }

// Falls back to a text that no expectation matches, so an error of another kind shows up in the
// failed comparison.
std::string protocol_text(const Error& e) {
  const auto* p = e.as<Error::Protocol>();
  return p ? p->text : "not a protocol error: " + e.display();
}

// RFC 7677 section 3.
constexpr std::string_view kNonce = "r=rOprNGfwEbeRWgbNEkqO";
constexpr std::string_view kServerFirst =
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";

TEST(Scram, Rfc7677TestVector) {
  auto ex = Exchange::start("user", "pencil", std::string(kNonce)).value();
  EXPECT_EQ(ex.client_first_message(), "n,,n=user,r=rOprNGfwEbeRWgbNEkqO");
  EXPECT_EQ(ex.client_final_message(server_first(kServerFirst)).value(),
            "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
  EXPECT_TRUE(ex.verify(server_final("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=")));
}

TEST(Scram, WrongOrMissingServerSignatureIsMacTagMismatch) {
  auto ex = Exchange::start("user", "pencil", std::string(kNonce)).value();
  // Without this step verify would refuse any signature, and the cases below would prove nothing.
  ASSERT_TRUE(ex.client_final_message(server_first(kServerFirst)));
  // One wrong leading character, a server error in place of a signature, and a value one byte
  // short (31 bytes in base64), which the size comparison must catch.
  for (std::string_view final_message : {"v=7rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=", "e=invalid-proof",
                                         "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95A=="}) {
    auto verified = ex.verify(server_final(final_message));
    ASSERT_FALSE(verified) << final_message;
    EXPECT_EQ(protocol_text(verified.error()), "MAC tag mismatch");
  }
}

TEST(Scram, ServerNonceMustExtendOurs) {
  auto ex = Exchange::start("user", "pencil", std::string(kNonce)).value();
  // A changed first character, a nonce cut short of ours, and no nonce at all. The iteration
  // counts are in range, so the nonce check is what fails.
  for (std::string_view first : {"r=XOprNGfwEbeRWgbNEkqO%hvY,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
                                 "r=rOprNGfwEbeRW,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", "s=W22ZaJ0SNY7soEsUEjb6gQ==,i=1"}) {
    auto final_message = ex.client_final_message(server_first(first));
    ASSERT_FALSE(final_message) << first;
    EXPECT_EQ(final_message.error().kind(), Error::Kind::Protocol);
  }
}

TEST(Scram, IterationCountOutsideOneToTenMillionIsAProtocolError) {
  struct Case {
    std::string_view count;
    std::string_view error;
  };
  // 4,000,000,000 would cost about 20 minutes of key derivation: refused before any of it.
  const Case cases[] = {
      {"0", "SCRAM iteration count must be at least 1, got 0 (vorn_postgres::connection::sasl:99)"},
      {"10000001", "SCRAM iteration count must be at most 10000000, got 10000001 (vorn_postgres::connection::sasl:99)"},
      {"4000000000",
       "SCRAM iteration count must be at most 10000000, got 4000000000 (vorn_postgres::connection::sasl:99)"},
  };
  // The nonce extends ours in each case, so the exchange gets past the nonce check to the count.
  // 4000000000 fits an unsigned 32-bit count but not a signed one.
  for (const Case& c : cases) {
    auto ex = Exchange::start("user", "pencil", std::string(kNonce)).value();
    const std::string first = "r=rOprNGfwEbeRWgbNEkqOxyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=" + std::string(c.count);
    auto final_message = ex.client_final_message(server_first(first));
    ASSERT_FALSE(final_message) << c.count;
    EXPECT_EQ(protocol_text(final_message.error()), c.error);
  }
}

// The commas that separate attributes stay bare; just the name's own ',' becomes =2C and its '='
// becomes =3D.
TEST(Scram, UsernameWithCommaAndEqualsIsEscaped) {
  auto ex = Exchange::start("a,b=c", "", "r=abc").value();
  EXPECT_EQ(ex.client_first_message(), "n,,n=a=2Cb=3Dc,r=abc");
}

TEST(Scram, SaslprepRefusesBidiAndProhibitedNames) {
  // U+05D0 HEBREW LETTER ALEF mixes with the "n"; U+0007 is a prohibited control character;
  // U+1F600 is unassigned in the Unicode version of stringprep; the last is not UTF-8.
  for (std::string_view name : {std::string_view("\xD7\x90"), std::string_view("bell\x07"), std::string_view("nul\0x", 5),
                                std::string_view("\xF0\x9F\x98\x80"), std::string_view("\xFF")}) {
    // The name with a NUL is built with an explicit length, as the literal alone would end at the
    // NUL.
    auto ex = Exchange::start(name, "pw", "r=abc");
    ASSERT_FALSE(ex);
    EXPECT_EQ(protocol_text(ex.error()), "Failed to saslprep username");
  }
  // SASLprep maps a non-ASCII space to a space and drops soft hyphens.
  EXPECT_EQ(Exchange::start("a\xC2\xA0" "b\xC2\xAD", "pw", "r=x").value().client_first_message(), "n,,n=a b,r=x");
}

TEST(Scram, MechanismList) {
  struct Case {
    std::string_view names;
    std::string_view error;  // empty: accepted
  };
  // Each name ends with a NUL and one more ends the list, so the lengths count both: 13 + 2 = 15
  // for the first. The lower-case name shows that matching is case-sensitive.
  const Case cases[] = {
      {std::string_view("SCRAM-SHA-256\0\0", 15), ""},
      {std::string_view("SCRAM-SHA-256-PLUS\0\0", 20), ""},
      {std::string_view("SCRAM-SHA-256-PLUS\0SCRAM-SHA-256\0\0", 34), ""},
      {std::string_view("SCRAM-SHA-1\0OAUTHBEARER\0\0", 25),
       "unsupported SASL authentication mechanisms: SCRAM-SHA-1, OAUTHBEARER (vorn_postgres::connection::sasl:44)"},
      {std::string_view("scram-sha-256\0\0", 15),
       "unsupported SASL authentication mechanisms: scram-sha-256 (vorn_postgres::connection::sasl:44)"},
  };
  for (const Case& c : cases) {
    auto checked = check_mechanisms(mechanisms(c.names));
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.names;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(protocol_text(checked.error()), c.error);
    }
  }
}

TEST(Scram, NonceShape) {
  std::set<std::size_t> lengths;
  for (int i = 0; i < 200; ++i) {
    const std::string nonce = gen_nonce();
    ASSERT_TRUE(nonce.starts_with("r="));
    // 2 for "r=" plus 64 to 127 characters gives 66 to 129.
    ASSERT_GE(nonce.size(), 66u);
    ASSERT_LE(nonce.size(), 129u);
    for (char c : nonce.substr(2)) {
      ASSERT_GE(c, 0x21);
      ASSERT_LE(c, 0x7E);
      ASSERT_NE(c, ',');
    }
    lengths.insert(nonce.size());
  }
  // 64 lengths are possible, so 10 or fewer different ones in 200 draws would point to a length
  // that barely varies.
  EXPECT_GT(lengths.size(), 10u);
}

TEST(Scram, HiWithOneIterationIsOneHmac) {
  const std::uint8_t salt[] = {1, 2, 3};
  // HMAC-SHA-256 keyed "pw" over 01 02 03 00 00 00 01 (openssl dgst -mac HMAC).
  const Key one = hi("pw", salt, 1);
  std::string hex;
  for (std::uint8_t b : one) hex += fmt::format("{:02x}", b);
  EXPECT_EQ(hex, "95a494b50952a3216befb3f1aebb519bbe04f683881d46530e675bbfcec6c683");
  // A count of 0 is raised to 1; the next line shows that a further iteration changes the key.
  EXPECT_EQ(hi("pw", salt, 0), one);
  EXPECT_NE(hi("pw", salt, 2), one);
  EXPECT_EQ(hi("", salt, 1).size(), 32u);
}

}  // namespace
}  // namespace vorn::postgres::scram
