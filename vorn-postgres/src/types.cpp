/*
 * Converts scalar values between C++ and the PostgreSQL wire formats, in both directions. Decoders
 * that know two encodings branch on the value's format: binary bytes are read big-endian, text is
 * parsed after as_str has checked it as UTF-8. int_decode widens to 64 bits, and its narrower
 * callers check the range before they cast down. Encoders append bytes to the caller's argument
 * buffer and report IsNull::No. Failures, a null value among them, travel up through VORN_TRY as
 * the error side of Expected.
 */
#include "vorn/postgres/types.h"

#include <fmt/format.h>

#include "vorn/core/json_parse.h"
#include "vorn/core/parse_int.h"
#include "vorn/core/text.h"

namespace vorn::postgres {

bool PgTextType::compatible(const PgTypeInfo& ty) {
  // Built once, on the first call. "citext" is listed by name because it is an extension type; a
  // type named "citext2" does not match it.
  static const PgTypeInfo kAccepted[] = {
      PgType::Tag::Text,    PgType::Tag::Name,    PgType::Tag::Bpchar,
      PgType::Tag::Varchar, PgType::Tag::Unknown, PgTypeInfo::with_name("citext"),
  };
  for (const PgTypeInfo& accepted : kAccepted)
    if (accepted == ty) return true;
  return false;
}

namespace {

// Wraps parse_int's error as a BoxDynError so that callers can forward it. T sets the accepted
// range: "-1" fails for uint32_t.
template <class T>
Expected<T, BoxDynError> parse_text(std::string_view text, unsigned radix = 10) {
  auto parsed = parse_int<T>(text, radix);
  if (!parsed) return unexpected(BoxDynError(std::move(parsed).error()));
  return *parsed;
}

// Appends the low `width` bytes of v, most significant first: 0xFFFE with width 2 is shifted by 8,
// then 0, and gives FF FE. The width must not exceed 8, since shifting by 64 or more is undefined.
void put_be(std::vector<std::uint8_t>& bytes, std::uint64_t v, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

// Binary input may be 1 to 8 bytes long whatever type the value declares, so a caller with a
// narrower target must check the range itself.
Expected<std::int64_t, BoxDynError> int_decode(const PgValueRef& value) {
  if (value.format() == PgValueFormat::Text) {
    std::string_view text = VORN_TRY(value.as_str());
    return parse_text<std::int64_t>(text);
  }
  ByteSpan bytes = VORN_TRY(value.as_bytes());
  if (bytes.empty()) return unexpected(BoxDynError("Value Buffer found empty while decoding to integer type"));
  if (bytes.size() > 8)
    return unexpected(BoxDynError(fmt::format(
        "Value Buffer exceeds 8 bytes while decoding to integer type. Buffer size = {} bytes ", bytes.size())));
  // Sign-extend from the top bit of the first byte.
  std::uint64_t u = (bytes[0] & 0x80) ? ~std::uint64_t{0} : 0;
  // Each step moves the sign fill up by one byte. {0x80} starts from all ones and ends as -128;
  // {0x00, 0x80} starts from 0 and ends as 128. Eight bytes push the fill out entirely.
  for (std::uint8_t b : bytes) u = (u << 8) | b;
  return static_cast<std::int64_t>(u);
}

Expected<json::Value, BoxDynError> json_document(const PgValueRef& value) {
  ByteSpan bytes = VORN_TRY(value.as_bytes());
  // The type matters as well as the format: binary `json` has no version byte, and dropping one
  // would cut off the first character of the document.
  if (value.format() == PgValueFormat::Binary && value.type_info() == PgType::Tag::Jsonb) {
    if (bytes.empty()) return unexpected(BoxDynError("expected the JSONB format version byte, got an empty value"));
    if (bytes[0] != 1)
      return unexpected(BoxDynError(fmt::format("unsupported JSONB format version {}; please open an issue", bytes[0])));
    bytes = bytes.subspan(1);
  }
  // A `json` value keeps every member the client sent; the last of one name wins.
  auto document = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                              json::DuplicateKeys::KeepLast);
  if (!document) return unexpected(BoxDynError(std::move(document).error()));
  return std::move(document).value();
}

}  // namespace vorn::postgres

namespace vorn {

namespace pg = postgres;

Expected<IsNull, BoxDynError> Encode<std::int16_t, Postgres>::encode_by_ref(const std::int16_t& v,
                                                                           pg::PgArgumentBuffer& buf) {
  // Negative values go out in two's complement: -2 becomes 0xFFFE.
  pg::put_be(*buf, static_cast<std::uint16_t>(v), 2);
  return IsNull::No;
}

Expected<IsNull, BoxDynError> Encode<std::int32_t, Postgres>::encode_by_ref(const std::int32_t& v,
                                                                           pg::PgArgumentBuffer& buf) {
  pg::put_be(*buf, static_cast<std::uint32_t>(v), 4);
  return IsNull::No;
}

Expected<IsNull, BoxDynError> Encode<pg::Oid, Postgres>::encode_by_ref(const pg::Oid& v, pg::PgArgumentBuffer& buf) {
  pg::put_be(*buf, v.value, 4);
  return IsNull::No;
}

Expected<IsNull, BoxDynError> Encode<std::string_view, Postgres>::encode_by_ref(const std::string_view& v,
                                                                               pg::PgArgumentBuffer& buf) {
  // Raw bytes only, with no length prefix and no terminator.
  buf->insert(buf->end(), v.begin(), v.end());
  return IsNull::No;
}

Expected<bool, BoxDynError> Decode<bool, Postgres>::decode(pg::PgValueRef value) {
  if (value.format() == pg::PgValueFormat::Binary) {
    ByteSpan bytes = VORN_TRY(value.as_bytes());
    if (bytes.empty()) return unexpected(BoxDynError("expected 1 byte for a binary boolean, got 0"));
    return bytes[0] != 0;
  }
  std::string_view text = VORN_TRY(value.as_str());
  if (text == "t") return true;
  if (text == "f") return false;
  return unexpected(BoxDynError(fmt::format("unexpected value {} for boolean", debug_str(text))));
}

Expected<std::int8_t, BoxDynError> Decode<std::int8_t, Postgres>::decode(pg::PgValueRef value) {
  if (value.format() == pg::PgValueFormat::Binary) {
    std::int64_t n = VORN_TRY(pg::int_decode(value));
    if (n < -128 || n > 127) return unexpected(BoxDynError("out of range integral type conversion attempted"));
    return static_cast<std::int8_t>(n);
  }
  std::string_view text = VORN_TRY(value.as_str());
  if (text.empty()) return std::int8_t{0};
  // The first byte is reinterpreted as signed, so "A" gives 65. Later bytes are ignored.
  if (text[0] != '\\') return static_cast<std::int8_t>(text[0]);
  // Octal escape of a non-printable byte, such as \001.
  std::size_t digits = text.find_first_not_of('\\');
  // Every leading backslash is skipped, then the rest is read as octal: \101 is 64 + 1 = 65. The
  // npos case is handled apart because substr throws when its start lies past the end.
  return pg::parse_text<std::int8_t>(digits == std::string_view::npos ? std::string_view() : text.substr(digits), 8);
}

Expected<std::string, BoxDynError> Decode<std::string, Postgres>::decode(pg::PgValueRef value) {
  // Copies the text, so the result does not depend on the value's buffer.
  return std::string(VORN_TRY(value.as_str()));
}

Expected<std::int16_t, BoxDynError> Decode<std::int16_t, Postgres>::decode(pg::PgValueRef value) {
  std::int64_t n = VORN_TRY(pg::int_decode(value));
  if (n < INT16_MIN || n > INT16_MAX) return unexpected(BoxDynError("out of range integral type conversion attempted"));
  return static_cast<std::int16_t>(n);
}

// Does not use int_decode for binary, which would sign-extend FF FF FF FF to -1; as an OID it is
// 4294967295.
Expected<pg::Oid, BoxDynError> Decode<pg::Oid, Postgres>::decode(pg::PgValueRef value) {
  if (value.format() == pg::PgValueFormat::Binary) {
    ByteSpan bytes = VORN_TRY(value.as_bytes());
    if (bytes.size() < 4)
      return unexpected(BoxDynError(fmt::format("expected 4 bytes for a binary OID, got {}", bytes.size())));
    // Each byte is widened to uint32_t before the shift, so a high first byte is not shifted into
    // the sign bit of an int.
    return pg::Oid((std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
                   std::uint32_t{bytes[3]});
  }
  std::string_view text = VORN_TRY(value.as_str());
  return pg::Oid(VORN_TRY(pg::parse_text<std::uint32_t>(text)));
}

}  // namespace vorn
