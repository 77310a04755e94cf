/*
 * Checks scalar, JSON, array and range support by feeding hand-written wire bytes to the decoders
 * and comparing values, error texts and type compatibility. The helpers text, binary and null
 * build a PgValueRef in one call, and error_of turns a result into a string, so most cases fit on
 * one line. A PgValueRef views bytes it does not own, which is why value stores them for the whole
 * run. Encoder tests go the other way and compare the contents of a PgArgumentBuffer. Error texts
 * are matched literally, so rewording a message in a decoder breaks cases here.
 */
#include "vorn/postgres/types.h"

#include <gtest/gtest.h>

#include "testing/pg_types.h"

#include "vorn/postgres/array.h"

namespace vorn::postgres {
namespace {

using namespace testing;

using Tag = PgType::Tag;
using ByteVec = std::vector<std::uint8_t>;

PgValueRef value(ByteVec bytes, PgValueFormat format, PgTypeInfo ty = Tag::Text) {
  // Each call keeps its bytes alive for the whole test run.
  static std::vector<std::unique_ptr<ByteVec>> keep;
  // The unique_ptr keeps each ByteVec at a fixed address when `keep` grows, so spans handed out
  // earlier stay valid.
  keep.push_back(std::make_unique<ByteVec>(std::move(bytes)));
  return PgValueRef(ByteSpan(*keep.back()), std::move(ty), format);
}
PgValueRef text(std::string_view s, PgTypeInfo ty = Tag::Text) {
  return value(ByteVec(s.begin(), s.end()), PgValueFormat::Text, std::move(ty));
}
// The Bytea default suits decoders that look only at format and bytes. JSON cases must pass the
// type, because it decides whether a version byte is expected.
PgValueRef binary(ByteVec bytes, PgTypeInfo ty = Tag::Bytea) { return value(std::move(bytes), PgValueFormat::Binary, std::move(ty)); }
// Holds no bytes at all, unlike binary({}), which is a present but empty value and leads to
// different errors.
PgValueRef null(PgValueFormat format = PgValueFormat::Binary) { return PgValueRef(std::nullopt, Tag::Int4, format); }

// A result that holds a value gives a fixed string instead of reading its error, so an unexpected
// success shows up as an ordinary string mismatch.
template <class T>
std::string error_of(Expected<T, BoxDynError> r) {
  if (r) return "(no error)";
  return r.error().display();
}


TEST(IntDecode, BinarySignExtendsAndTextParses) {
  // The top bit of the first byte sets the sign at any width: 0x80 alone is -128, while a leading
  // 0x00 turns the same byte into 128.
  EXPECT_EQ(*int_decode(binary({0x80})), -128);
  EXPECT_EQ(*int_decode(binary({0xFF, 0xFF})), -1);
  EXPECT_EQ(*int_decode(binary({0x00, 0x80})), 128);
  EXPECT_EQ(*int_decode(binary({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})), INT64_MAX);
  EXPECT_EQ(error_of(int_decode(binary({}))), "Value Buffer found empty while decoding to integer type");
  // Nine zero bytes are refused although their value would fit: the length is checked, not the
  // number.
  EXPECT_EQ(error_of(int_decode(binary(ByteVec(9, 0)))),
            "Value Buffer exceeds 8 bytes while decoding to integer type. Buffer size = 9 bytes ");
  EXPECT_EQ(*int_decode(text("-42")), -42);
  EXPECT_EQ(*int_decode(text("+7")), 7);
  EXPECT_EQ(error_of(int_decode(text(""))), "cannot parse integer from empty string");
  EXPECT_EQ(error_of(int_decode(text("4x"))), "invalid digit found in string");
  // One above INT64_MAX, and below it one under INT64_MIN, the nearest values that must fail on
  // each side.
  EXPECT_EQ(error_of(int_decode(text("9223372036854775808"))), "number too large to fit in target type");
  EXPECT_EQ(error_of(int_decode(text("-9223372036854775809"))), "number too small to fit in target type");
}

TEST(Int2Decode, BinaryAndTextWithinRange) {
  using D = Decode<std::int16_t, Postgres>;
  EXPECT_EQ(*D::decode(binary({0x80, 0x00})), -32768);
  EXPECT_EQ(*D::decode(binary({0xFF, 0xFA})), -6);
  EXPECT_EQ(*D::decode(text("32767")), 32767);
  // int_decode accepts three bytes and returns 65536; the int16_t range check then refuses it.
  EXPECT_EQ(error_of(D::decode(binary({0x01, 0x00, 0x00}))), "out of range integral type conversion attempted");
  EXPECT_EQ(error_of(D::decode(text("-32769"))), "out of range integral type conversion attempted");
  // This message comes from int_decode, before the range check is reached.
  EXPECT_EQ(error_of(D::decode(binary({}))), "Value Buffer found empty while decoding to integer type");
}

TEST(CharDecode, BinaryAndOctalText) {
  using D = Decode<std::int8_t, Postgres>;
  EXPECT_EQ(*D::decode(binary({0xFF})), -1);
  EXPECT_EQ(*D::decode(binary({0x80})), -128);
  // The two bytes make 256, above the int8_t maximum of 127.
  EXPECT_EQ(error_of(D::decode(binary({0x01, 0x00}))), "out of range integral type conversion attempted");
  // One row of the table. A row with `value` set is compared by value; without it, `error` must
  // equal the message.
  struct Case {
    std::string_view text;
    std::optional<std::int8_t> value;
    std::string error;
  };
  // The literals are escaped for C++: "\\101" is one backslash and three octal digits, 65 in
  // decimal, and "\\\\101" has two backslashes, both skipped. "é" starts with the UTF-8 byte 0xC3,
  // which is 195 - 256 = -61 as a signed byte.
  const Case cases[] = {
      {"", 0, ""},
      {"A", 65, ""},
      {"AB", 65, ""},
      {"\\101", 65, ""},
      {"\\\\101", 65, ""},
      {"\\001", 1, ""},
      {"é", -61, ""},
      {"\\377", std::nullopt, "number too large to fit in target type"},
      {"\\\\", std::nullopt, "cannot parse integer from empty string"},
      {"\\8", std::nullopt, "invalid digit found in string"},
  };
  for (const Case& c : cases) {
    // Names the input of the failing row, since all rows share the same assertions.
    SCOPED_TRACE(std::string(c.text));
    auto r = D::decode(text(c.text));
    if (c.value) {
      // ASSERT leaves the test here on failure, so *r is not read from a result that holds an
      // error.
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(*r, *c.value);
    } else {
      EXPECT_EQ(error_of(std::move(r)), c.error);
    }
  }
}

TEST(BoolDecode, Formats) {
  using D = Decode<bool, Postgres>;
  EXPECT_TRUE(*D::decode(binary({0x01})));
  // Only the first byte decides, and any nonzero value is true; in the next case a 0x01 in second
  // place does not count.
  EXPECT_TRUE(*D::decode(binary({0x02, 0x00})));
  EXPECT_FALSE(*D::decode(binary({0x00, 0x01})));
  EXPECT_EQ(error_of(D::decode(binary({}))), "expected 1 byte for a binary boolean, got 0");
  EXPECT_TRUE(*D::decode(text("t")));
  EXPECT_FALSE(*D::decode(text("f")));
  // Text takes the one-letter lowercase forms only, so the full word and the capital letter are
  // both errors.
  EXPECT_EQ(error_of(D::decode(text("true"))), "unexpected value \"true\" for boolean");
  EXPECT_EQ(error_of(D::decode(text("T"))), "unexpected value \"T\" for boolean");
  // The message quotes the input and escapes the quote and newline inside it, which keeps the
  // error on one line.
  EXPECT_EQ(error_of(D::decode(text("a\"\n"))), "unexpected value \"a\\\"\\n\" for boolean");
}

TEST(OidDecode, Formats) {
  using D = Decode<Oid, Postgres>;
  // The first four bytes give 0x17 = 23; the fifth is not read.
  EXPECT_EQ(*D::decode(binary({0x00, 0x00, 0x00, 0x17, 0xFF})), Oid(23));
  // An OID is unsigned, so all bits set is the largest value and not -1.
  EXPECT_EQ(*D::decode(binary({0xFF, 0xFF, 0xFF, 0xFF})), Oid(4294967295u));
  EXPECT_EQ(error_of(D::decode(binary({0x00, 0x17}))), "expected 4 bytes for a binary OID, got 2");
  EXPECT_EQ(*D::decode(text("+23")), Oid(23));
  // The target is unsigned, so the minus sign is reported as an invalid digit and not as a number
  // that is too small.
  EXPECT_EQ(error_of(D::decode(text("-1"))), "invalid digit found in string");
  EXPECT_EQ(error_of(D::decode(text("4294967296"))), "number too large to fit in target type");
}

TEST(StringDecode, CopiesValidText) {
  using D = Decode<std::string, Postgres>;
  EXPECT_EQ(*D::decode(text("héllo")), "héllo");
  EXPECT_EQ(*D::decode(binary({0x61})), "a");
  // 0xFF cannot occur in UTF-8, so it is invalid where it stands. In the next case 0xE2 opens a
  // three-byte sequence that ends after two bytes, which is reported as incomplete.
  EXPECT_EQ(error_of(D::decode(binary({0x61, 0xFF}))), "invalid utf-8 sequence of 1 bytes from index 1");
  EXPECT_EQ(error_of(D::decode(binary({0xE2, 0x82}))), "incomplete utf-8 byte sequence from index 0");
}

TEST(JsonDecode, JsonbVersionByte) {
  using D = Decode<Json<json::Value>, Postgres>;
  ByteVec doc = {'[', '1', ',', '2', ']'};
  // The same document behind version byte 1, and in v2 behind version byte 2, so only that byte
  // separates success from failure.
  ByteVec v1 = doc;
  v1.insert(v1.begin(), 0x01);
  ByteVec v2 = doc;
  v2.insert(v2.begin(), 0x02);
  EXPECT_EQ(D::decode(binary(v1, Tag::Jsonb))->value.dump(), "[1,2]");
  EXPECT_EQ(error_of(D::decode(binary(v2, Tag::Jsonb))), "unsupported JSONB format version 2; please open an issue");
  EXPECT_EQ(error_of(D::decode(binary({}, Tag::Jsonb))), "expected the JSONB format version byte, got an empty value");
  // Binary JSON and text JSONB are parsed from their first byte.
  EXPECT_EQ(D::decode(binary(doc, Tag::Json))->value.dump(), "[1,2]");
  EXPECT_EQ(D::decode(value(doc, PgValueFormat::Text, Tag::Jsonb))->value.dump(), "[1,2]");
  // With type Json the 0x01 is not stripped; it reaches the parser, and no JSON document can start
  // with it.
  EXPECT_FALSE(D::decode(binary(v1, Tag::Json)));
  // A list reads element by element; the reader's error is the decode error.
  using List = Decode<Json<std::vector<PgTypeInfo>>, Postgres>;
  auto list = List::decode(text(R"(["Int4",{"DeclareWithName":"citext"}])", Tag::Json));
  ASSERT_TRUE(list) << list.error().display();
  EXPECT_EQ(list->value.size(), 2u);
  // Variant names are case-sensitive: "Int4" is read above, "int4" is not. Only the first 25
  // characters are compared, leaving the rest of the message free to change.
  EXPECT_EQ(error_of(List::decode(text(R"(["int4"])", Tag::Json))).substr(0, 25), "unknown variant `int4`, e");
}

// A deeply nested server value was built in full and copied recursively, overflowing the stack.
TEST(JsonDecode, DeepServerValueIsAnErrorNotACrash) {
  using D = Decode<Json<json::Value>, Postgres>;
  // 100,000 nested arrays. The parser accepts 128 levels and stops at the 129th bracket, hence
  // column 129 in the expected error.
  std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  EXPECT_EQ(error_of(D::decode(text(deep, Tag::Json))), "parse error at line 1, column 129: nesting deeper than 128 levels");
  ByteVec jsonb(deep.begin(), deep.end());
  jsonb.insert(jsonb.begin(), 0x01);
  // The nesting limit holds for binary JSONB too, because the bytes after the version byte go to
  // the same parser.
  EXPECT_FALSE(D::decode(binary(jsonb, Tag::Jsonb)));
  // 1e400 is beyond the range of a double, about 1.8e308, and is an error instead of becoming
  // infinity.
  EXPECT_EQ(error_of(D::decode(text("[1e400]", Tag::Json))), "number overflow parsing '1e400'");
  // A `json` value may repeat a member; the last one is kept.
  EXPECT_EQ(D::decode(text(R"({"a":1,"a":2})", Tag::Json))->value.dump(), R"({"a":2})");
}

// as_bytes refuses null, and as_str calls as_bytes, so the decoders give the same message in
// either format.
TEST(Decoders, NullIsUnexpected) {
  const std::string kNull = "unexpected null; try decoding as an `Option`";
  EXPECT_EQ(error_of(Decode<bool, Postgres>::decode(null())), kNull);
  EXPECT_EQ(error_of(Decode<std::int8_t, Postgres>::decode(null(PgValueFormat::Text))), kNull);
  EXPECT_EQ(error_of(Decode<std::string, Postgres>::decode(null())), kNull);
  EXPECT_EQ(error_of(Decode<Oid, Postgres>::decode(null())), kNull);
  EXPECT_EQ(error_of(Decode<Json<json::Value>, Postgres>::decode(null())), kNull);
  // The optional decoder is the exception: null becomes an empty optional and not an error.
  EXPECT_EQ((Decode<std::optional<bool>, Postgres>::decode(null())).value(), std::nullopt);
}

TEST(Encoders, BytesAndHints) {
  PgArgumentBuffer buf;
  ASSERT_TRUE(vorn::encode_by_ref<Postgres>(std::int16_t{-2}, buf));
  ASSERT_TRUE(vorn::encode_by_ref<Postgres>(std::int32_t{-2}, buf));
  ASSERT_TRUE(vorn::encode_by_ref<Postgres>(Oid(0x80000001u), buf));
  ASSERT_TRUE(vorn::encode_by_ref<Postgres>(std::string_view("hi"), buf));
  // The values lie back to back with no separators: FF FE for the int16_t, FF FF FF FE for the
  // int32_t, 80 00 00 01 for the OID, then the two characters.
  EXPECT_EQ(buf.bytes, (ByteVec{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x01, 'h', 'i'}));
  EXPECT_EQ(vorn::size_hint<Postgres>(std::int16_t{}), 2u);
  EXPECT_EQ(vorn::size_hint<Postgres>(std::int32_t{}), 4u);
  EXPECT_EQ(vorn::size_hint<Postgres>(Oid()), 4u);
  EXPECT_EQ(vorn::size_hint<Postgres>(std::string_view()), 16u);
  // The hint for text stays at 16 even for a view of 1 MiB, so it is an estimate that does not
  // follow the length.
  EXPECT_EQ(vorn::size_hint<Postgres>(std::string_view(std::string(1 << 20, 'x'))), 16u);
  EXPECT_FALSE(vorn::produces<Postgres>(std::int16_t{7}));
}

TEST(Encoders, OptionalValue) {
  PgArgumentBuffer buf;
  std::optional<std::int16_t> none;
  EXPECT_EQ(*vorn::encode_by_ref<Postgres>(none, buf), IsNull::Yes);
  // A null appends nothing; IsNull::Yes is the only sign of it.
  EXPECT_TRUE(buf.bytes.empty());
  // An empty optional has no value to ask, so the type comes from its element type. With a value
  // present, the answer is the element's own, which is none for int16_t.
  EXPECT_EQ(vorn::produces<Postgres>(none)->pg_type().tag(), Tag::Int2);
  EXPECT_EQ(vorn::size_hint<Postgres>(none), 0u);
  std::optional<std::int16_t> seven = 7;
  EXPECT_EQ(*vorn::encode_by_ref<Postgres>(seven, buf), IsNull::No);
  EXPECT_EQ(buf.bytes, (ByteVec{0x00, 0x07}));
  EXPECT_FALSE(vorn::produces<Postgres>(seven));
  EXPECT_EQ(vorn::size_hint<Postgres>(seven), 2u);
  EXPECT_EQ(vorn::produces<Postgres>(std::optional<Oid>())->pg_type().tag(), Tag::Oid);
}

TEST(ScalarTypes, OwnTypesAndAcceptedTypes) {
  EXPECT_EQ((vorn::type_info<std::int8_t, Postgres>().pg_type().tag()), Tag::Char);
  EXPECT_EQ((vorn::type_info<Json<json::Value>, Postgres>().pg_type().tag()), Tag::Jsonb);
  EXPECT_EQ((vorn::type_info<std::tuple<>, Postgres>().pg_type().tag()), Tag::Void);
  EXPECT_EQ((vorn::type_info<PgPoint, Postgres>().pg_type().tag()), Tag::DeclareWithName);
  PgTypeInfo citext = custom(90001, "citext", PgTypeKind::simple());
  PgTypeInfo citext2 = custom(90002, "citext2", PgTypeKind::simple());
  for (PgTypeInfo ty : {PgTypeInfo(Tag::Text), PgTypeInfo(Tag::Name), PgTypeInfo(Tag::Bpchar),
                        PgTypeInfo(Tag::Varchar), PgTypeInfo(Tag::Unknown), citext}) {
    EXPECT_TRUE((vorn::compatible<std::string, Postgres>(ty))) << ty.debug();
    EXPECT_TRUE((vorn::compatible<std::string_view, Postgres>(ty))) << ty.debug();
  }
  // The whole name must match, so a type that merely starts with "citext" is refused.
  EXPECT_FALSE((vorn::compatible<std::string, Postgres>(citext2)));
  EXPECT_FALSE((vorn::compatible<std::string, Postgres>(PgTypeInfo(Tag::Int4))));
  EXPECT_TRUE((vorn::compatible<std::tuple<>, Postgres>(PgTypeInfo(Tag::Record))));
  EXPECT_TRUE((vorn::compatible<Json<json::Value>, Postgres>(PgTypeInfo(Tag::Json))));
  // Text is refused as a source for Json even though it could hold a JSON document.
  EXPECT_FALSE((vorn::compatible<Json<json::Value>, Postgres>(PgTypeInfo(Tag::Text))));
  // A built-in geometric type matches its value type through the name.
  EXPECT_TRUE((vorn::compatible<PgPoint, Postgres>(PgTypeInfo(Tag::Point))));
  EXPECT_TRUE((vorn::compatible<std::optional<bool>, Postgres>(PgTypeInfo(Tag::Bool))));
  // An optional accepts just what its element type accepts.
  EXPECT_FALSE((vorn::compatible<std::optional<bool>, Postgres>(PgTypeInfo(Tag::Int4))));
}

TEST(ArrayTypes, VectorsAndRanges) {
  PgTypeInfo citext = custom(90001, "citext", PgTypeKind::simple());
  PgTypeInfo int4_custom_array = custom(90003, "_myint", PgTypeKind::array(Tag::Int4));
  auto vec_i32 = [](const PgTypeInfo& ty) { return vorn::compatible<std::vector<std::int32_t>, Postgres>(ty); };
  auto vec_text = [](const PgTypeInfo& ty) { return vorn::compatible<std::vector<std::string>, Postgres>(ty); };
  auto range_i32 = [](const PgTypeInfo& ty) { return vorn::compatible<PgRange<std::int32_t>, Postgres>(ty); };
  auto range_i64 = [](const PgTypeInfo& ty) { return vorn::compatible<PgRange<std::int64_t>, Postgres>(ty); };
  EXPECT_TRUE(vec_i32(Tag::Int4Array));
  EXPECT_FALSE(vec_i32(Tag::Int8Array));
  // A custom array type is refused for int32_t elements even though its element type is int4. The
  // text vector below does accept a custom array, one whose elements are citext.
  EXPECT_FALSE(vec_i32(int4_custom_array));
  EXPECT_TRUE(vec_text(Tag::VarcharArray));
  EXPECT_TRUE(vec_text(custom(90002, "_citext", PgTypeKind::array(citext))));
  // A vector needs an array type: plain Text is refused although it fits the element.
  EXPECT_FALSE(vec_text(Tag::Text));
  EXPECT_FALSE(vec_text(Tag::Int4Array));
  // Declarations have no kind; the kind rules refuse them without asking.
  EXPECT_FALSE(vec_text(PgTypeInfo::with_name("_text")));
  EXPECT_FALSE(vec_text(PgTypeInfo::array_of("text")));
  EXPECT_FALSE(range_i32(PgTypeInfo::with_name("int4range")));
  EXPECT_FALSE(range_i32(PgType::declare_with_oid(Oid(3904))));
  // A custom range is matched by the type it ranges over, so its name does not matter.
  EXPECT_TRUE(range_i32(custom(90004, "myrange", PgTypeKind::range(Tag::Int4))));
  // The bounds must match exactly; an int4 range is not widened for int64_t, and a plain int8 is
  // not a range.
  EXPECT_FALSE(range_i64(Tag::Int4Range));
  EXPECT_FALSE(range_i64(Tag::Int8));
  EXPECT_TRUE(range_i64(Tag::Int8Range));
  // A vector of bytes is one bytea value and not an array, so only a vector of such vectors maps
  // to the bytea array type.
  EXPECT_EQ((vorn::type_info<std::vector<std::uint8_t>, Postgres>().pg_type().tag()), Tag::Bytea);
  EXPECT_TRUE((vorn::compatible<std::vector<std::uint8_t>, Postgres>(PgTypeInfo(Tag::Bytea))));
  EXPECT_FALSE((vorn::compatible<std::vector<std::uint8_t>, Postgres>(PgTypeInfo(Tag::ByteaArray))));
  EXPECT_EQ((vorn::type_info<std::vector<std::vector<std::uint8_t>>, Postgres>().pg_type().tag()), Tag::ByteaArray);
  PgTypeInfo hstore_vec = vorn::type_info<std::vector<PgHstore>, Postgres>();
  // The array type of an element known only by name is written as that name followed by "[]", and
  // it still matches a custom array type named "_hstore" through its element.
  EXPECT_EQ(hstore_vec.name(), "hstore[]");
  EXPECT_TRUE((vorn::compatible<std::vector<PgHstore>, Postgres>(
      custom(90005, "_hstore", PgTypeKind::array(custom(90006, "hstore", PgTypeKind::simple()))))));
}

}  // namespace
}  // namespace vorn::postgres
