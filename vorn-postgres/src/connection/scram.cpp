/*
 * Computes the client's SCRAM messages and checks the server's signature, with OpenSSL for the
 * hashing and libidn for SASLprep. An Exchange moves through start, client_final_message and
 * verify in that order: start fixes the nonce and the bare first message, client_final_message
 * signs them together with the server's reply, and verify compares against the signature kept from
 * that step. Refused input comes back as a protocol error, while a failing HMAC, PBKDF2 or random
 * generator calls bug.
 */
#include "connection/scram.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <stringprep.h>

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "vorn/core/base64.h"

namespace vorn::postgres::scram {
namespace {

// The server gets this header back in base64 as kChannelBinding, so the two must change together.
constexpr std::string_view kGs2Header = "n,,";
constexpr std::string_view kChannelBinding = "c=biws";  // base64 of the GS2 header

Key hmac(std::span<const std::uint8_t> key, std::string_view data) {
  Key out{};
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
            data.size(), out.data(), &len) ||
      len != out.size())
    bug("HMAC-SHA-256 failed");
  return out;
}

// Uniform random bytes below `bound` (bound <= 256), by rejection.
class RandomBytes {
 public:
  // bound must be at least 1. For 94 the limit is 256 - 68 = 188: bytes 188 to 255 are drawn
  // again, and the rest hit each remainder exactly twice, where a plain modulo would favour 0 to
  // 67.
  std::uint8_t below(unsigned bound) {
    const unsigned limit = 256 - 256 % bound;
    for (;;) {
      if (pos_ == buf_.size()) refill();
      const unsigned b = buf_[pos_++];
      if (b < limit) return static_cast<std::uint8_t>(b % bound);
    }
  }

 private:
  void refill() {
    if (RAND_bytes(buf_.data(), static_cast<int>(buf_.size())) != 1) bug("the random generator failed");
    pos_ = 0;
  }
  std::array<std::uint8_t, 256> buf_{};
  // Starts at the end, so that the first draw fills the buffer.
  std::size_t pos_ = buf_.size();
};

// One pass over the input, so the '=' of an inserted escape is not escaped again.
std::string escape_username(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == ',') out += "=2C";
    else if (c == '=') out += "=3D";
    else out += c;
  }
  return out;
}

}  // namespace

Key hi(std::string_view password, std::span<const std::uint8_t> salt, std::uint32_t iterations) {
  Key out{};
  const int count = static_cast<int>(std::min<std::uint32_t>(std::max<std::uint32_t>(iterations, 1), 0x7fffffff));
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                        count, EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1)
    bug("PBKDF2-HMAC-SHA-256 failed");
  return out;
}

std::string gen_nonce() {
  RandomBytes random;
  const std::size_t len = 64 + random.below(64);
  std::string out = "r=";
  // len leaves out the "r=", hence the 2. A drawn ',' is skipped, since it separates SCRAM
  // attributes, and the loop draws again.
  while (out.size() < len + 2) {
    const char c = static_cast<char>(0x21 + random.below(0x7E - 0x21 + 1));
    if (c != ',') out += c;
  }
  return out;
}

Result<void> check_mechanisms(const AuthenticationSasl& request) {
  bool scram = false;
  bool scram_plus = false;
  std::string others;
  SaslMechanisms mechanisms = request.mechanisms();
  while (auto name = mechanisms.next()) {
    if (*name == "SCRAM-SHA-256") scram = true;
    else if (*name == "SCRAM-SHA-256-PLUS") scram_plus = true;
    else others += (others.empty() ? "" : ", ") + std::string(*name);
  }
  if (!scram && !scram_plus)
    return unexpected(Error::protocol(fmt::format(
        "unsupported SASL authentication mechanisms: {} (vorn_postgres::connection::sasl:44)", others)));
  return {};
}

Result<Exchange> Exchange::start(std::string_view username, std::string_view password, std::string nonce_attribute) {
  // The prefix goes through SASLprep with the name, so a right-to-left name is refused for mixing
  // with the Latin "n".
  const std::string user_attribute = "n=" + std::string(username);
  char* prepared = nullptr;
  if (stringprep_profile(user_attribute.c_str(), &prepared, "SASLprep", STRINGPREP_NO_UNASSIGNED) != STRINGPREP_OK ||
      !prepared) {
    std::free(prepared);
    return unexpected(Error::protocol("Failed to saslprep username"));
  }
  const std::string prepped(prepared);
  std::free(prepared);
  // A NUL in the name ends the C string above; a name with one is refused like other
  // prohibited characters.
  if (user_attribute.find('\0') != std::string::npos) return unexpected(Error::protocol("Failed to saslprep username"));

  Exchange ex;
  ex.password_ = std::string(password);
  // Drops the "r="; the min keeps substr from throwing on a shorter argument.
  ex.client_nonce_ = nonce_attribute.substr(std::min<std::size_t>(2, nonce_attribute.size()));
  // Kept without the GS2 header, because the signed text starts with the bare message.
  ex.client_first_bare_ = "n=" + escape_username(std::string_view(prepped).substr(2)) + "," + nonce_attribute;
  ex.client_first_ = std::string(kGs2Header) + ex.client_first_bare_;
  return ex;
}

Result<std::string> Exchange::client_final_message(const AuthenticationSaslContinue& server_first) {
  if (!server_first.nonce().starts_with(client_nonce_))
    return unexpected(Error::protocol(
        "SCRAM server nonce does not extend the client nonce (vorn_postgres::connection::sasl:95)"));
  if (server_first.iterations() < 1)
    return unexpected(Error::protocol(fmt::format(
        "SCRAM iteration count must be at least 1, got {} (vorn_postgres::connection::sasl:99)",
        server_first.iterations())));
  // Each iteration is two HMACs: a count far beyond any server's would keep the compiler busy for
  // minutes.
  if (server_first.iterations() > kMaxIterations)
    return unexpected(Error::protocol(fmt::format(
        "SCRAM iteration count must be at most {}, got {} (vorn_postgres::connection::sasl:99)", kMaxIterations,
        server_first.iterations())));

  const Key salted = hi(password_, server_first.salt(), server_first.iterations());
  const Key client_key = hmac(salted, "Client Key");
  Key stored_key{};
  // A server can hold this hash instead of the client key: it undoes the XOR below with its own
  // copy of the signature, hashes the result and compares.
  SHA256(client_key.data(), client_key.size(), stored_key.data());

  const std::string without_proof = fmt::format("{},r={}", kChannelBinding, server_first.nonce());
  // Both sides sign this text, so it takes the server's message as message() gives it and the
  // final message without its proof.
  const std::string auth_message =
      fmt::format("{},{},{}", client_first_bare_, server_first.message(), without_proof);
  const Key client_signature = hmac(stored_key, auth_message);
  Key proof{};
  for (std::size_t i = 0; i < proof.size(); ++i) proof[i] = client_key[i] ^ client_signature[i];
  const Key server_key = hmac(salted, "Server Key");
  server_signature_ = hmac(server_key, auth_message);
  // Set last, so that verify refuses every signature until the expected one exists.
  derived_ = true;
  return fmt::format("{},p={}", without_proof, base64_encode(proof));
}

Result<void> Exchange::verify(const AuthenticationSaslFinal& server_final) const {
  const auto& verifier = server_final.verifier();
  // The size is compared first, because CRYPTO_memcmp reads the full signature length from both
  // buffers.
  if (!derived_ || verifier.size() != server_signature_.size() ||
      CRYPTO_memcmp(verifier.data(), server_signature_.data(), server_signature_.size()) != 0)
    return unexpected(Error::protocol("MAC tag mismatch"));
  return {};
}

}  // namespace vorn::postgres::scram
