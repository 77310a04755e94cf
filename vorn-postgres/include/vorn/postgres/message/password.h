#pragma once
// Password ('p'): the answer to a cleartext or MD5 password request. Cleartext: the password
// as a string field. Md5: "md5" and 32 lower-case hex digits of
// md5(hex(md5(password + username)) + salt), as a string field (36 bytes).

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

#include "vorn/postgres/message/message.h"

namespace vorn::postgres {

struct Password {
  struct Cleartext {
    std::string_view password;
  };
  struct Md5 {
    std::string_view password;
    std::string_view username;
    std::array<std::uint8_t, 4> salt;
  };

  static constexpr FrontendMessageFormat FORMAT = FrontendMessageFormat::PasswordPolymorphic;
  std::variant<Cleartext, Md5> value;

  // Rejects a password or user name with a NUL byte before anything is written.
  Result<void> validate() const;
  // Cleartext: the smallest power of two not below the password length + 1; Md5: 36.
  std::size_t body_size_hint() const;
  Result<void> encode_body(std::vector<std::uint8_t>& buf) const;
};

}  // namespace vorn::postgres
