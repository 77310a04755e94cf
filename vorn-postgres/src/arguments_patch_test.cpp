// The late corrections of bind arguments: byte patches and type-OID holes, and the buffer's
// internal consistency checks.

#include <gtest/gtest.h>

#include "vorn/postgres/arguments.h"
#include "vorn/postgres/types.h"

namespace vorn::postgres {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// Writes one byte and registers a patch that overwrites it with the low byte of the resolved
// type's OID.
struct PatchedByte {};
// Registers a hole for the OID of the named type, then a hole for an array of it.
struct NamedTypeHoles {
  const char* name;
};
// Registers a hole and a patch, then fails.
struct FailsAfterRegistering {};
// Writes a byte but reports NULL: an encoder bug.
struct NullWithBytes {};

}  // namespace
}  // namespace vorn::postgres

namespace vorn {
template <>
struct Type<postgres::PatchedByte, Postgres> : postgres::PgBuiltinType<PgTag::Bytea> {};
template <>
struct Encode<postgres::PatchedByte, Postgres> {
  static Expected<IsNull, BoxDynError> encode_by_ref(const postgres::PatchedByte&, postgres::PgArgumentBuffer& buf) {
    // The patch is registered before the byte is pushed, so its offset is that of 0xEE and
    // region[0] overwrites exactly that byte.
    buf.patch([](std::span<std::uint8_t> region, const postgres::PgTypeInfo& ty) {
      region[0] = static_cast<std::uint8_t>(ty.pg_type().try_oid().value_or(postgres::Oid(0)).value);
    });
    buf->push_back(0xEE);
    return IsNull::No;
  }
};
template <>
struct Type<postgres::NamedTypeHoles, Postgres> : postgres::PgBuiltinType<PgTag::Bytea> {};
template <>
struct Encode<postgres::NamedTypeHoles, Postgres> {
  static Expected<IsNull, BoxDynError> encode_by_ref(const postgres::NamedTypeHoles& v, postgres::PgArgumentBuffer& buf) {
    // Each call appends four zero bytes as well as registering a hole, so this value is eight
    // bytes long although the encoder pushes nothing itself.
    buf.patch_type_by_name(UStr::from_static(v.name));
    buf.patch_array_type(std::make_shared<const postgres::PgArrayOf>(
        postgres::PgArrayOf{UStr::from_static(v.name), std::string(v.name) + "[]"}));
    return IsNull::No;
  }
};
template <>
struct Type<postgres::FailsAfterRegistering, Postgres> : postgres::PgBuiltinType<PgTag::Bytea> {};
template <>
struct Encode<postgres::FailsAfterRegistering, Postgres> {
  static Expected<IsNull, BoxDynError> encode_by_ref(const postgres::FailsAfterRegistering&, postgres::PgArgumentBuffer& buf) {
    // The hole also adds four bytes, so a rollback has three things to undo: bytes, a hole and a
    // patch.
    buf.patch_type_by_name("point");
    buf.patch([](std::span<std::uint8_t>, const postgres::PgTypeInfo&) {});
    return unexpected(BoxDynError("encoder failed"));
  }
};
template <>
struct Type<postgres::NullWithBytes, Postgres> : postgres::PgBuiltinType<PgTag::Bytea> {};
template <>
struct Encode<postgres::NullWithBytes, Postgres> {
  static Expected<IsNull, BoxDynError> encode_by_ref(const postgres::NullWithBytes&, postgres::PgArgumentBuffer& buf) {
    // This one byte makes the buffer longer than the bare length placeholder, which is what
    // end_value tests for when the encoder reports NULL.
    buf->push_back(1);
    return IsNull::Yes;
  }
};
}  // namespace vorn

namespace vorn::postgres {
namespace {

// A connection's type lookups, scripted.
struct FakeLookup {
  // Records each lookup in call order, with a prefix that tells name lookups from array lookups.
  std::vector<std::string> calls;
  // When set, array lookups return this error, but still after being recorded; name lookups go on
  // succeeding.
  std::optional<Error> fail_on_array;

  Result<Oid> fetch_type_id_by_name(const UStr& name) {
    calls.push_back("name " + std::string(name.view()));
    // 1234 is 0x04D2, so a filled hole reads 00 00 04 D2.
    return Oid(1234);
  }
  Result<Oid> fetch_array_type_id(const PgArrayOf& array) {
    calls.push_back("array " + array.name);
    if (fail_on_array) return unexpected(*fail_on_array);
    // Four different bytes, so that a hole written in the wrong byte order would show.
    return Oid(0x01020304);
  }
};

TEST(ApplyPatches, NothingToApplyAsksNothing) {
  PgArguments args;
  ASSERT_TRUE(args.add(std::int32_t{7}));
  ByteVec before = args.buffer.bytes;
  FakeLookup lookup;
  // An int32 registers neither patch nor hole, so the bytes must stay as they were and the lookup
  // must not be consulted.
  ASSERT_TRUE(args.apply_patches(lookup, std::vector<PgTypeInfo>{PgTypeInfo(PgTag::Int4)}));
  EXPECT_EQ(args.buffer.bytes, before);
  EXPECT_TRUE(lookup.calls.empty());
}

TEST(ApplyPatches, PatchGetsItsRegionAndItsParameterType) {
  PgArguments args;
  ASSERT_TRUE(args.add(std::int16_t{1}));
  ASSERT_TRUE(args.add(PatchedByte{}));
  ASSERT_EQ(args.buffer.patches.size(), 1u);
  // The offset is 10: four length bytes and two value bytes for the int16, then the four length
  // bytes of the patched value. The index is zero-based, hence 1 for the second argument.
  EXPECT_EQ(args.buffer.patches[0].byte_offset, 10u);
  EXPECT_EQ(args.buffer.patches[0].argument_index, 1u);
  FakeLookup lookup;
  std::vector<PgTypeInfo> statement_types = {PgTypeInfo(PgTag::Int2), PgTypeInfo(PgTag::Int4)};
  ASSERT_TRUE(args.apply_patches(lookup, statement_types));
  // The last byte was 0xEE and is now 23, the OID of int4. It comes from the statement's type for
  // this parameter, not from the Bytea that the value itself declares.
  EXPECT_EQ(args.buffer.bytes, (ByteVec{0, 0, 0, 2, 0, 1, 0, 0, 0, 1, 23}));
}

TEST(ApplyPatches, PatchWithoutParameterTypeFails) {
  PgArguments args;
  ASSERT_TRUE(args.add(PatchedByte{}));
  FakeLookup lookup;
  // With no statement types, index 0 is already out of range, so the patch is refused before its
  // rewrite runs.
  auto r = args.apply_patches(lookup, std::span<const PgTypeInfo>());
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().as<Error::Protocol>());
  EXPECT_EQ(r.error().as<Error::Protocol>()->text,
            "type patch for argument 0 but the statement has 0 parameter types (vorn_postgres::arguments:132)");
  // The frame and the 0xEE are untouched.
  EXPECT_EQ(args.buffer.bytes, (ByteVec{0, 0, 0, 1, 0xEE}));
}

TEST(ApplyPatches, HolesGetTheLookedUpOids) {
  PgArguments args;
  ASSERT_TRUE(args.add(NamedTypeHoles{"mytype"}));
  FakeLookup lookup;
  std::vector<PgTypeInfo> types = {PgTypeInfo(PgTag::Bytea)};
  ASSERT_TRUE(args.apply_patches(lookup, types));
  // The length 8 covers the two four-byte holes, filled in the order in which they were
  // registered: 1234 for the name, then 0x01020304 for the array.
  EXPECT_EQ(args.buffer.bytes, (ByteVec{0, 0, 0, 8, 0x00, 0x00, 0x04, 0xD2, 1, 2, 3, 4}));
  EXPECT_EQ(lookup.calls, (std::vector<std::string>{"name mytype", "array mytype[]"}));
  // The corrections stay registered and apply again.
  ASSERT_TRUE(args.apply_patches(lookup, types));
  // Two lookups for each of the two runs, since the holes are not dropped after being filled.
  EXPECT_EQ(lookup.calls.size(), 4u);
}

TEST(ApplyPatches, FailedLookupIsReturnedAndEarlierHolesStayFilled) {
  PgArguments args;
  ASSERT_TRUE(args.add(NamedTypeHoles{"mytype"}));
  FakeLookup lookup;
  // The name lookup comes first and succeeds, so the failure strikes between the two holes.
  lookup.fail_on_array = Error(Error::TypeNotFound{"mytype[]"});
  std::vector<PgTypeInfo> types = {PgTypeInfo(PgTag::Bytea)};
  auto r = args.apply_patches(lookup, types);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "type named mytype[] not found");
  // The first hole holds 1234 and the second still has its zero placeholder. A failed run is not
  // undone, so the buffer is left partly corrected.
  EXPECT_EQ(args.buffer.bytes, (ByteVec{0, 0, 0, 8, 0x00, 0x00, 0x04, 0xD2, 0, 0, 0, 0}));
}

TEST(PgArguments, FailedEncodeDropsItsPatchesAndHoles) {
  PgArguments args;
  ASSERT_TRUE(args.add(NamedTypeHoles{"a"}));
  auto failed = args.add(FailsAfterRegistering{});
  ASSERT_FALSE(failed);
  // What remains belongs to the first argument: two holes, and 12 bytes made of a four-byte length
  // and two four-byte placeholders. The failed value's own hole, patch and bytes are gone, and it
  // is not counted.
  EXPECT_EQ(args.buffer.holes.size(), 2u);
  EXPECT_TRUE(args.buffer.patches.empty());
  EXPECT_EQ(args.buffer.bytes.size(), 12u);
  EXPECT_EQ(args.buffer.value_count, 1u);
}

// The buffer checks that a NULL value wrote nothing; a broken encoder is an internal bug that
// unwinds to the caller, never an abort of the compiler.
TEST(PgArguments, NullEncoderThatWritesBytesIsAnInternalBugNotAnAbort) {
  PgArguments args;
  // The buffer holds five bytes where a NULL at offset 0 may hold four, so the check throws. The
  // cast to void discards a result that is never produced here.
  EXPECT_THROW((void)args.add(NullWithBytes{}), InternalBug);
}

TEST(PgArgumentBuffer, FillHoleOutsideTheBytesIsAnInternalBug) {
  PgArgumentBuffer buf;
  buf->insert(buf->end(), 5, 0);
  // Offset 1 is the last that fits in five bytes, as the OID takes bytes 1 to 4. Byte 0 must stay
  // zero.
  buf.fill_hole(1, Oid(0xAABBCCDD));
  EXPECT_EQ(buf.bytes, (ByteVec{0, 0xAA, 0xBB, 0xCC, 0xDD}));
  // Offset 2 leaves three bytes, one too few.
  EXPECT_THROW(buf.fill_hole(2, Oid(1)), InternalBug);
  // The largest offset guards against a bounds check that adds 4 and wraps round to a small
  // number.
  EXPECT_THROW(buf.fill_hole(SIZE_MAX, Oid(1)), InternalBug);
}

}  // namespace
}  // namespace vorn::postgres
