/*
 * Checks how bind arguments are framed, counted and rolled back. The value types declared here
 * have encoders that fail, throw or report a chosen size hint, and the tests add them next to
 * plain integers to see what the arguments keep. Expected bytes are spelled out as a big-endian
 * four-byte length followed by the value. The placeholder text serves as a second view of the
 * value count, from which it is formatted.
 */
#include "vorn/postgres/arguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vorn/postgres/types.h"

namespace vorn::postgres {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A value whose encoder writes some bytes and then fails.
struct FailsAfterWriting {};
// A value whose encoder writes bytes, a patch and a type hole, then throws what `kind` names.
struct ThrowsAfterWriting {
  // Bug leads to an InternalBug and OutOfMemory to a std::bad_alloc, so both an internal error and
  // a standard exception pass through the rollback.
  enum Kind { Bug, OutOfMemory } kind;
};
// A value whose size hint is chosen by the test.
struct Hinted {
  std::size_t hint;
};

}  // namespace
}  // namespace vorn::postgres

namespace vorn {
template <>
struct Type<postgres::FailsAfterWriting, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Bytea> {};
template <>
struct Encode<postgres::FailsAfterWriting, Postgres> {
  static Expected<IsNull, BoxDynError> encode_by_ref(const postgres::FailsAfterWriting&, postgres::PgArgumentBuffer& buf) {
    // Two bytes go in before the error, so that a missing rollback would leave visible remains.
    buf->push_back(0xAA);
    buf->push_back(0xBB);
    return unexpected(BoxDynError("encoder failed"));
  }
};
template <>
struct Type<postgres::ThrowsAfterWriting, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Bytea> {};
template <>
struct Encode<postgres::ThrowsAfterWriting, Postgres> {
  static Expected<IsNull, BoxDynError> encode_by_ref(const postgres::ThrowsAfterWriting& v,
                                                     postgres::PgArgumentBuffer& buf) {
    buf->push_back(0xAA);
    buf.patch([](std::span<std::uint8_t>, const postgres::PgTypeInfo&) {});
    // Together with the byte and the patch above, this leaves something in each of the buffer's
    // three lists when the exception starts.
    buf.patch_type_by_name(UStr("widget"));
    // bug() throws, so the bad_alloc below is reached for the other kind alone.
    if (v.kind == postgres::ThrowsAfterWriting::Bug) bug("encoder broke");
    throw std::bad_alloc();
  }
};
template <>
struct Type<postgres::Hinted, Postgres> : postgres::PgBuiltinType<postgres::PgTag::Bytea> {};
template <>
struct Encode<postgres::Hinted, Postgres> {
  static Expected<IsNull, BoxDynError> encode_by_ref(const postgres::Hinted&, postgres::PgArgumentBuffer& buf) {
    // One byte is written whatever the hint says, so a test can claim a huge size without needing
    // the memory for such a value.
    buf->push_back(1);
    return IsNull::No;
  }
  static std::size_t size_hint(const postgres::Hinted& h) { return h.hint; }
};
}  // namespace vorn

namespace vorn::postgres {
namespace {

std::string placeholder(const PgArguments& args) {
  std::string out;
  args.format_placeholder(out);
  return out;
}

TEST(PgArguments, EmptyArgumentsHaveNothingAndPlaceholderZero) {
  PgArguments args;
  EXPECT_TRUE(args.parameter_types.empty());
  EXPECT_TRUE(args.buffer.bytes.empty());
  EXPECT_EQ(args.buffer.value_count, 0u);
  // The placeholder names the value added last, so before the first add it is $0. PostgreSQL
  // numbers parameters from $1, so it is meant to be formatted after an add.
  EXPECT_EQ(placeholder(args), "$0");
}

TEST(PgArguments, Int32IsFramedWithItsLength) {
  PgArguments args;
  ASSERT_TRUE(args.add(std::int32_t{7}));
  EXPECT_EQ(args.buffer.bytes, (Bytes{0, 0, 0, 4, 0, 0, 0, 7}));
  EXPECT_EQ(args.buffer.value_count, 1u);
  ASSERT_EQ(args.parameter_types.size(), 1u);
  EXPECT_EQ(args.parameter_types[0].pg_type().tag(), PgType::Tag::Int4);
  EXPECT_EQ(placeholder(args), "$1");
}

TEST(PgArguments, ValuesAreAppendedBackToBack) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. A failing
    // ASSERT_TRUE inside one returns from that lambda, not from the test.
    void (*add)(PgArguments&);
    Bytes bytes;
    PgType::Tag type;
  };
  // An absent value has length -1, written FF FF FF FF, and no bytes, yet it still reports the
  // type of its optional. Empty text has length 0 instead. The int16 -2 is FF FE in two's
  // complement.
  const Case cases[] = {
      {"absent i16", [](PgArguments& a) { ASSERT_TRUE(a.add(std::optional<std::int16_t>())); },
       Bytes{0xFF, 0xFF, 0xFF, 0xFF}, PgType::Tag::Int2},
      {"present i16", [](PgArguments& a) { ASSERT_TRUE(a.add(std::optional<std::int16_t>(-2))); },
       Bytes{0, 0, 0, 2, 0xFF, 0xFE}, PgType::Tag::Int2},
      {"text", [](PgArguments& a) { ASSERT_TRUE(a.add(std::string_view("ab"))); }, Bytes{0, 0, 0, 2, 0x61, 0x62},
       PgType::Tag::Text},
      {"empty text is not NULL", [](PgArguments& a) { ASSERT_TRUE(a.add(std::string_view())); }, Bytes{0, 0, 0, 0},
       PgType::Tag::Text},
      {"oid", [](PgArguments& a) { ASSERT_TRUE(a.add(Oid(0x01020304))); }, Bytes{0, 0, 0, 4, 1, 2, 3, 4},
       PgType::Tag::Oid},
      {"absent oid", [](PgArguments& a) { ASSERT_TRUE(a.add(std::optional<Oid>())); }, Bytes{0xFF, 0xFF, 0xFF, 0xFF},
       PgType::Tag::Oid},
  };
  // One set of arguments is shared by the cases and the expected bytes accumulate, so each step
  // also proves that earlier values were not disturbed.
  PgArguments args;
  Bytes expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.add(args);
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(args.buffer.bytes, expected);
    EXPECT_EQ(args.parameter_types.back().pg_type().tag(), c.type);
    EXPECT_EQ(placeholder(args), fmt::format("${}", args.parameter_types.size()));
  }
  // Absent values count too, as each takes up a parameter position.
  EXPECT_EQ(args.buffer.value_count, std::size(cases));
}

TEST(PgArguments, FailedEncodeRollsBackEverything) {
  PgArguments args;
  ASSERT_TRUE(args.add(std::int32_t{7}));
  Bytes before = args.buffer.bytes;
  auto failed = args.add(FailsAfterWriting{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "encoder failed");
  // The four-byte length placeholder must vanish along with 0xAA and 0xBB, and the type list must
  // shrink back in step with the count, or later placeholders would point at the wrong parameter.
  EXPECT_EQ(args.buffer.bytes, before);
  EXPECT_EQ(args.buffer.value_count, 1u);
  EXPECT_EQ(args.parameter_types.size(), 1u);
  EXPECT_EQ(placeholder(args), "$1");
  // Still usable.
  ASSERT_TRUE(args.add(std::int32_t{8}));
  EXPECT_EQ(placeholder(args), "$2");
}

TEST(PgArguments, ReservingBeforeEachAddMovesTheBufferLogarithmically) {
  PgArguments args;
  const std::uint8_t* storage = args.buffer.bytes.data();
  int moves = 0;
  for (std::int32_t i = 0; i < 50000; ++i) {
    // Reserving exactly the space needed each time would move the storage on nearly every pass.
    // Doubling from 8 bytes reaches 524288, enough for the 400000 written, in 17 allocations,
    // which fits the limit of 20.
    args.reserve(1, 8);
    ASSERT_TRUE(args.add(i));
    // The comma keeps both the count and the new address under the one if.
    if (args.buffer.bytes.data() != storage) ++moves, storage = args.buffer.bytes.data();
  }
  EXPECT_EQ(args.buffer.bytes.size(), 50000u * 8);
  EXPECT_LE(moves, 20);
}

TEST(PgArguments, EncoderThatThrowsLeavesNoPartialValue) {
  for (auto kind : {ThrowsAfterWriting::Bug, ThrowsAfterWriting::OutOfMemory}) {
    PgArguments args;
    ASSERT_TRUE(args.add(std::int32_t{7}));
    Bytes before = args.buffer.bytes;
    if (kind == ThrowsAfterWriting::Bug)
      EXPECT_THROW((void)args.add(ThrowsAfterWriting{kind}), InternalBug);
    else
      EXPECT_THROW((void)args.add(ThrowsAfterWriting{kind}), std::bad_alloc);
    EXPECT_EQ(args.buffer.bytes, before) << kind;
    EXPECT_TRUE(args.buffer.patches.empty()) << kind;
    EXPECT_TRUE(args.buffer.holes.empty()) << kind;
    EXPECT_EQ(args.parameter_types.size(), 1u) << kind;
    // The next add must get the position of the value that was dropped, hence $2.
    ASSERT_TRUE(args.add(std::int32_t{8}));
    EXPECT_EQ(placeholder(args), "$2") << kind;
  }
}

TEST(PgArguments, SizeHintAboveInt32MaxFailsBeforeWriting) {
  PgArguments args;
  // The hint is one more than the largest int32. It is refused even though the encoder would write
  // a single byte, and the empty buffer afterwards shows that not even a length was left behind.
  auto too_big = args.add(Hinted{2147483648u});
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().display(),
            "value size would overflow in the binary protocol encoding: 2147483648 > 2147483647");
  EXPECT_TRUE(args.buffer.bytes.empty());
  EXPECT_EQ(args.buffer.value_count, 0u);
  EXPECT_TRUE(args.parameter_types.empty());
  ASSERT_TRUE(args.add(Hinted{2147483647u}));
  // The largest int32 itself is accepted as a hint. The length in the frame is 1, taken from the
  // bytes written and not from the hint.
  EXPECT_EQ(args.buffer.bytes, (Bytes{0, 0, 0, 1, 1}));
}

TEST(PgArguments, ValueSizeCheck) {
  EXPECT_EQ(*value_size_int4_checked(0), 0);
  EXPECT_EQ(*value_size_int4_checked(2147483647), 2147483647);
  // 4294967296 is 2 to the power 32, which a 32-bit cast would turn into 0, so the check has to
  // come before the narrowing.
  EXPECT_EQ(value_size_int4_checked(4294967296u).error().display(),
            "value size would overflow in the binary protocol encoding: 4294967296 > 2147483647");
}

TEST(PgArgumentBuffer, SnapshotAndResetTruncate) {
  PgArgumentBuffer buf;
  ASSERT_TRUE(buf.encode(std::int16_t{1}));
  // The count is set by hand so that the mark holds a known value.
  buf.value_count = 1;
  ArgumentBufferMark mark = buf.snapshot();
  ASSERT_TRUE(buf.encode(std::int32_t{2}));
  buf.value_count = 2;
  buf.reset_to_snapshot(mark);
  // The first frame's six bytes remain, and the eight of the int32 added after the mark are cut
  // off.
  EXPECT_EQ(buf.bytes, (Bytes{0, 0, 0, 2, 0, 1}));
  EXPECT_EQ(buf.value_count, 1u);
}

}  // namespace
}  // namespace vorn::postgres
