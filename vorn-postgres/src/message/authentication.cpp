/*
 * Decodes the body of a server authentication request into one of several alternatives, chosen by
 * a leading 32-bit code. decode_body consumes the code and hands the remaining bytes to the
 * matching type. The two SCRAM replies are split into attributes by for_each_attribute, whose
 * callback picks the keys it wants, while the list of SASL mechanisms stays raw until
 * SaslMechanisms::next walks it. Malformed input in decode_body and the SCRAM decoders comes back
 * as a protocol error.
 */
#include "vorn/postgres/message/authentication.h"

#include <cstring>

#include "vorn/core/base64.h"
#include "vorn/core/byte_str.h"
#include "vorn/core/int_prefix.h"
#include "vorn/core/text.h"
#include "vorn/core/utf8.h"
#include "vorn/postgres/io/buf.h"

namespace vorn::postgres {
namespace {

constexpr std::string_view kLocation = "vorn_postgres::message::authentication:70";
constexpr std::uint32_t kDefaultIterations = 4096;

// Calls `visit(key, value)` for each comma-separated attribute "k=value" of a SCRAM message;
// the byte after the key is skipped whatever it is. An attribute shorter than 2 bytes fails.
template <class Visit>
Result<void> for_each_attribute(const Bytes& message, Visit&& visit) {
  std::size_t start = 0;
  while (true) {
    // After a trailing comma `start` equals the size, so there is nothing to search. The attribute
    // is then empty and fails the length check below, as it does for an empty message.
    const void* comma = start < message.size() ? std::memchr(message.data() + start, ',', message.size() - start) : nullptr;
    std::size_t end = comma ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(comma) - message.data())
                            : message.size();
    if (end - start < 2)
      return unexpected(Error::protocol(fmt::format(
          "invalid SCRAM attribute {}: expected a key, '=' and a value (vorn_postgres::message::authentication:150)",
          debug_byte_str(message.span().subspan(start, end - start)))));
    // In "r=abc,s=QSNP" the first round has start 0 and end 5, so the visitor gets 'r' and bytes 2
    // to 5, "abc". An attribute of exactly two bytes, such as "s=", passes an empty value.
    VORN_TRY(visit(message[start], message.slice(start + 2, end)));
    if (!comma) return {};
    start = end + 1;
  }
}

Result<std::vector<std::uint8_t>> decode_base64(const Bytes& value) {
  auto decoded = base64_decode(value.span());
  if (!decoded) return unexpected(Error::protocol(decoded.error()));
  return std::move(decoded).value();
}

Result<void> check_utf8(const Bytes& bytes) {
  auto text = validate_utf8(bytes.span());
  if (!text) return unexpected(Error::protocol(text.error()));
  return {};
}

}  // namespace

std::string AuthenticationMd5Password::debug() const {
  return DebugStruct("AuthenticationMd5Password").field("salt", debug_bytes(salt)).finish();
}

// Returns the next name, or nothing at an empty name, a missing NUL or invalid UTF-8. In those
// cases rest_ doesn't move, so further calls keep returning nothing.
std::optional<std::string_view> SaslMechanisms::next() {
  if (rest_.empty() || rest_[0] == 0) return std::nullopt;
  const void* nul = std::memchr(rest_.data(), 0, rest_.size());
  if (nul == nullptr) return std::nullopt;
  auto n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - rest_.data());
  auto name = validate_utf8(rest_.span().first(n));
  if (!name) return std::nullopt;
  // The view points into the buffer's bytes, not into a copy, and advance only moves rest_ past
  // the name and its NUL.
  std::string_view result = *name;
  rest_.advance(n + 1);
  return result;
}

std::string AuthenticationSasl::debug() const {
  return DebugTuple("AuthenticationSasl").field(debug_byte_str(bytes_.span())).finish();
}

// A repeated key overwrites the earlier value, and unknown keys are skipped. The full message is
// kept beside the parsed fields.
Result<AuthenticationSaslContinue> AuthenticationSaslContinue::decode_with(Bytes message, NoContext) {
  AuthenticationSaslContinue out;
  auto read = for_each_attribute(message, [&](std::uint8_t key, Bytes value) -> Result<void> {
    switch (key) {
      // Reads leading digits only, so "10000abc" gives 10000. A value that can't be read as 32-bit
      // unsigned, such as "-5" or "4294967296", falls back to the default.
      case 'i': out.iterations_ = parse_int_prefix<std::uint32_t>(value.span()).value_or(kDefaultIterations); break;
      case 'r': out.nonce_ = std::move(value); break;
      case 's': out.salt_ = VORN_TRY(decode_base64(value)); break;
      default: break;
    }
    return {};
  });
  VORN_TRY(std::move(read));
  // The nonce is checked before the whole message, so an offset in its error counts from the start
  // of the nonce. A bad byte elsewhere is reported by its offset in the message.
  VORN_TRY(check_utf8(out.nonce_));
  VORN_TRY(check_utf8(message));
  out.message_ = std::move(message);
  return out;
}

std::string AuthenticationSaslContinue::debug() const {
  return DebugStruct("AuthenticationSaslContinue")
      .field("salt", debug_bytes(salt_))
      .field("iterations", std::to_string(iterations_))
      .field("nonce", debug_str(nonce()))
      .field("message", debug_str(message()))
      .finish();
}

Result<AuthenticationSaslFinal> AuthenticationSaslFinal::decode_with(Bytes message, NoContext) {
  AuthenticationSaslFinal out;
  auto read = for_each_attribute(message, [&](std::uint8_t key, Bytes value) -> Result<void> {
    // Other keys are ignored, so a message holding only "e=..." still decodes, with an empty
    // verifier. Callers have to compare the verifier to learn whether the server proved itself.
    if (key == 'v') out.verifier_ = VORN_TRY(decode_base64(value));
    return {};
  });
  VORN_TRY(std::move(read));
  return out;
}

std::string AuthenticationSaslFinal::debug() const {
  return DebugStruct("AuthenticationSaslFinal").field("verifier", debug_bytes(verifier_)).finish();
}

// Bytes left over after codes 0, 3 and 5 are ignored. For codes 10, 11 and 12 the rest of the body
// is the payload.
Result<Authentication> Authentication::decode_body(Bytes body) {
  VORN_TRY(need_bytes(body, 4, "Authentication request code", kLocation));
  std::uint32_t code = body.get_u32();
  switch (code) {
    case 0: return Authentication(Ok{});
    case 3: return Authentication(CleartextPassword{});
    case 5: {
      // get_u32 has already consumed the code, so this counts only the bytes after it: a body of 7
      // bytes reports 3.
      VORN_TRY(need_bytes(body, 4, "AuthenticationMD5Password salt", "vorn_postgres::message::authentication:76"));
      AuthenticationMd5Password md5{};
      for (auto& b : md5.salt) b = body.get_u8();
      return Authentication(md5);
    }
    // No validation happens here; a malformed list shows up only as fewer names from the iterator.
    case 10: return Authentication(AuthenticationSasl(std::move(body)));
    case 11: return Authentication(VORN_TRY(protocol_decode<AuthenticationSaslContinue>(std::move(body))));
    case 12: return Authentication(VORN_TRY(protocol_decode<AuthenticationSaslFinal>(std::move(body))));
    default:
      return unexpected(
          Error::protocol(fmt::format("unknown authentication method: {} (vorn_postgres::message::authentication:84)", code)));
  }
}

std::string Authentication::debug() const {
  struct Visitor {
    std::string operator()(const Ok&) const { return "Ok"; }
    std::string operator()(const CleartextPassword&) const { return "CleartextPassword"; }
    std::string operator()(const AuthenticationMd5Password& v) const { return "Md5Password(" + v.debug() + ")"; }
    std::string operator()(const AuthenticationSasl& v) const { return "Sasl(" + v.debug() + ")"; }
    std::string operator()(const AuthenticationSaslContinue& v) const { return "SaslContinue(" + v.debug() + ")"; }
    std::string operator()(const AuthenticationSaslFinal& v) const { return "SaslFinal(" + v.debug() + ")"; }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace vorn::postgres
