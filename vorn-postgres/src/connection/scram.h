#pragma once
// The client side of SCRAM-SHA-256 (RFC 5802 with RFC 7677) as pure logic: the mechanism
// check, the client-first and client-final messages, the key derivation and the check of the
// server's signature. Channel binding is never used (GS2 header "n,,"). One exchange per
// object; not shared between threads.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vorn/core/error.h"
#include "vorn/postgres/message/authentication.h"

namespace vorn::postgres::scram {

using Key = std::array<std::uint8_t, 32>;

// The largest iteration count accepted from a server (PostgreSQL's default is 4096).
inline constexpr std::uint32_t kMaxIterations = 10'000'000;

// Hi() of RFC 5802: PBKDF2-HMAC-SHA-256 with one output block; a count of 0 acts as 1.
Key hi(std::string_view password, std::span<const std::uint8_t> salt, std::uint32_t iterations);

// "r=" and 64 to 127 printable ASCII characters other than ','.
std::string gen_nonce();

// Fails unless "SCRAM-SHA-256" or "SCRAM-SHA-256-PLUS" is offered.
Result<void> check_mechanisms(const AuthenticationSasl& request);

class Exchange {
 public:
  // SASLprep of "n=" + username (then ',' and '=' escaped as "=2C" and "=3D"), and the
  // client-first message. `nonce_attribute` is "r=" and the client nonce.
  static Result<Exchange> start(std::string_view username, std::string_view password, std::string nonce_attribute);

  const std::string& client_first_message() const { return client_first_; }
  // Checks the server-first message (nonce extends ours, iteration count from 1 to
  // kMaxIterations) before any key work and
  // derives the keys; the client-final message with its proof.
  Result<std::string> client_final_message(const AuthenticationSaslContinue& server_first);
  // Constant-time check of the server signature; "MAC tag mismatch" otherwise.
  Result<void> verify(const AuthenticationSaslFinal& server_final) const;

 private:
  Exchange() = default;
  std::string password_;
  std::string client_nonce_;
  std::string client_first_bare_;
  std::string client_first_;
  Key server_signature_{};
  bool derived_ = false;
};

}  // namespace vorn::postgres::scram
