#pragma once
// Authentication ('R'): the server's authentication request, by its uint32 request code, with
// the SCRAM server-first and server-final messages (RFC 5802) that SASL requests carry.
// Decoded values keep slices of the received body.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn/core/buf.h"
#include "vorn/core/bytes.h"
#include "vorn/postgres/message/message.h"

namespace vorn::postgres {

struct AuthenticationMd5Password {
  std::array<std::uint8_t, 4> salt;
  std::string debug() const;
};

// The mechanism names of a SASL request, each NUL-terminated; an empty name ends the list.
class SaslMechanisms {
 public:
  explicit SaslMechanisms(Bytes rest) : rest_(std::move(rest)) {}
  // The next name (borrowing the request's body), or none at the end of the list, at a name
  // without its NUL, or at a name that is not UTF-8.
  std::optional<std::string_view> next();

 private:
  Bytes rest_;
};

// The SASL request: the body after the request code.
class AuthenticationSasl {
 public:
  explicit AuthenticationSasl(Bytes bytes) : bytes_(std::move(bytes)) {}
  SaslMechanisms mechanisms() const { return SaslMechanisms(bytes_); }
  const Bytes& bytes() const { return bytes_; }
  std::string debug() const;

 private:
  Bytes bytes_;
};

// The SCRAM server-first message: comma-separated attributes r (nonce), s (base64 salt) and
// i (iteration count, 4096 when missing or unreadable).
class AuthenticationSaslContinue {
 public:
  static Result<AuthenticationSaslContinue> decode_with(Bytes message, NoContext = {});

  const std::vector<std::uint8_t>& salt() const { return salt_; }
  std::uint32_t iterations() const { return iterations_; }
  // Both borrow the received body.
  std::string_view nonce() const { return nonce_.view(); }
  std::string_view message() const { return message_.view(); }
  std::string debug() const;

 private:
  std::vector<std::uint8_t> salt_;
  std::uint32_t iterations_ = 4096;
  Bytes nonce_;
  Bytes message_;
};

// The SCRAM server-final message: v (base64 server signature); every other key is ignored, so
// a server error (e) leaves the verifier empty.
class AuthenticationSaslFinal {
 public:
  static Result<AuthenticationSaslFinal> decode_with(Bytes message, NoContext = {});
  const std::vector<std::uint8_t>& verifier() const { return verifier_; }
  std::string debug() const;

 private:
  std::vector<std::uint8_t> verifier_;
};

class Authentication {
 public:
  static constexpr BackendMessageFormat FORMAT = BackendMessageFormat::Authentication;
  struct Ok {};
  struct CleartextPassword {};
  using Variant = std::variant<Ok, CleartextPassword, AuthenticationMd5Password, AuthenticationSasl,
                               AuthenticationSaslContinue, AuthenticationSaslFinal>;

  Authentication(Variant value) : value_(std::move(value)) {}
  static Result<Authentication> decode_body(Bytes body);

  const Variant& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  // Ok, CleartextPassword, Md5Password(AuthenticationMd5Password { salt: [1, 2, 3, 4] }), ...
  std::string debug() const;

 private:
  Variant value_;
};

}  // namespace vorn::postgres
