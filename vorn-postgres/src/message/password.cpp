#include "vorn/postgres/message/password.h"

#include <bit>
#include <memory>
#include <string>

#include <openssl/evp.h>

#include "vorn/core/text.h"

namespace vorn::postgres {
namespace {

Error md5_unavailable() { return Error::protocol("the MD5 digest is not available from the cryptographic library"); }

// "md5" + hex(md5(hex(md5(password + username)) + salt)), 35 characters.
Result<std::string> md5_password(const Password::Md5& md5) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx) return unexpected(md5_unavailable());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  std::string out;
  out.reserve(35);
  out += "md5";
  if (EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), md5.password.data(), md5.password.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), md5.username.data(), md5.username.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
    return unexpected(md5_unavailable());
  // The inner digits go where the outer ones will stand; the digest state is reused.
  append_hex(out, digest, len);
  if (EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), out.data() + 3, out.size() - 3) != 1 ||
      EVP_DigestUpdate(ctx.get(), md5.salt.data(), md5.salt.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
    return unexpected(md5_unavailable());
  out.resize(3);
  append_hex(out, digest, len);
  return out;
}

}  // namespace

Result<void> Password::validate() const {
  if (const auto* clear = std::get_if<Cleartext>(&value)) return check_no_nul(clear->password, "password");
  const auto& md5 = std::get<Md5>(value);
  VORN_TRY(check_no_nul(md5.password, "password"));
  return check_no_nul(md5.username, "user name");
}

std::size_t Password::body_size_hint() const {
  if (const auto* clear = std::get_if<Cleartext>(&value)) {
    std::size_t n = saturating_add(clear->password.size(), 1);
    return n > (SIZE_MAX >> 1) + 1 ? SIZE_MAX : std::bit_ceil(n);
  }
  return 36;
}

Result<void> Password::encode_body(std::vector<std::uint8_t>& buf) const {
  if (const auto* clear = std::get_if<Cleartext>(&value)) {
    put_str_nul(buf, clear->password);
    return {};
  }
  std::string hashed = VORN_TRY(md5_password(std::get<Md5>(value)));
  put_str_nul(buf, hashed);
  return {};
}

}  // namespace vorn::postgres
