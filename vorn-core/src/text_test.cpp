/*
 * Checks the text helpers, Duration's debug text, the integer parser and UTF-8 validation against
 * the output Rust gives for the same input. The table tests loop over their cases; EXPECT lets a
 * loop go on after a mismatch, while ASSERT ends the test where the next line would read a missing
 * value or error. Two static_asserts run parse_format_spec() while compiling. Malformed UTF-8
 * appears in the escaping, padding and validation tests, which agree on where an invalid part
 * ends.
 */
#include "vorn/core/text.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "vorn/core/duration.h"
#include "vorn/core/parse_int.h"
#include "vorn/core/utf8.h"

namespace vorn {
namespace {

TEST(DebugStr, EscapesLikeRust) {
  struct Case {
    std::string_view in, out;
  };
  // The case with a NUL passes its length, since a string_view made from the literal alone would
  // stop before the NUL. The apostrophe stays bare because the surrounding quotes are double.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"it's", "\"it's\""},
      {std::string_view("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
      {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
      {"a\u00a0b", "\"a\\u{a0}b\""},           // a separator other than the blank
      {"e\u0301", "\"e\\u{301}\""},            // grapheme-extending
      {"zero\u200bwidth", "\"zero\\u{200b}width\""},  // format character
      {"caf\u00e9 \u2026 \U0001F600", "\"caf\u00e9 \u2026 \U0001F600\""},
      {"\u0085", "\"\\u{85}\""},
      {"\n\nSELECT 1\n", "\"\\n\\nSELECT 1\\n\""},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_str(c.in), c.out) << c.in;
}

TEST(DebugStr, OverlongFormsAndSurrogatesShowAsOneReplacementPerMaximalSubpart) {
  struct Case {
    std::string_view in, out;
  };
  // After the lead byte ED only 80 to 9F may follow, so ED A0 80 has no valid start longer than
  // one byte and gives three replacements. E2 82 is a valid start of a longer sequence, so both
  // bytes share one.
  const Case cases[] = {
      {"\xc0\xaf", "\"\ufffd\ufffd\""},                    // overlong '/'
      {"\xe0\x80\xaf", "\"\ufffd\ufffd\ufffd\""},      // overlong, three bytes
      {"\xed\xa0\x80x", "\"\ufffd\ufffd\ufffdx\""},    // surrogate U+D800
      {"\xf4\x90\x80\x80", "\"\ufffd\ufffd\ufffd\ufffd\""},  // above U+10FFFF
      {"\xe2\x82(", "\"\ufffd(\""},                             // cut short: one subpart
      {"a\xf0\x9f\x98", "\"a\ufffd\""},                         // ends inside a sequence
      {"\xff\xfe", "\"\ufffd\ufffd\""},
  };
  // The input is not valid UTF-8, so a failure prints its bytes as numbers.
  for (const Case& c : cases) EXPECT_EQ(debug_str(c.in), c.out) << debug_bytes({reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size()});
}

TEST(DebugChar, QuotesAndEscapes) {
  EXPECT_EQ(debug_char(U'X'), "'X'");
  EXPECT_EQ(debug_char(U'\0'), "'\\0'");
  EXPECT_EQ(debug_char(U'\''), "'\\''");
  EXPECT_EQ(debug_char(U'"'), "'\"'");
  EXPECT_EQ(debug_char(U'\u0080'), "'\\u{80}'");
  EXPECT_EQ(debug_char(U'\u0301'), "'\\u{301}'");
}

TEST(DebugF64, ShortestRoundTripWithRustThresholds) {
  struct Case {
    double in;
    std::string_view out;
  };
  // Plain notation covers 1e-4 up to but not including 1e16, and the cases sit on both sides of
  // each limit: 0.0001 and 5e-5, 1e15 and 1e16. Negative zero keeps its sign.
  const Case cases[] = {
      {1.0, "1.0"},          {0.0, "0.0"},
      {-0.0, "-0.0"},        {1.5, "1.5"},
      {0.1, "0.1"},          {0.0001, "0.0001"},
      {0.00005, "5e-5"},     {1.5e-7, "1.5e-7"},
      {123456.789, "123456.789"}, {1e15, "1000000000000000.0"},
      {1e16, "1e16"},        {1.25e20, "1.25e20"},
      {-2.5, "-2.5"},        {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"}, {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {0.0015, "0.0015"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_f64(c.in), c.out);
}

TEST(DurationDebug, LargestNonZeroUnit) {
  struct Case {
    Duration in;
    std::string_view out;
  };
  // The unit is the largest that gives a whole part of at least one, and trailing zeros of the
  // fraction are dropped: 1500 microseconds is 1.5ms. Zero falls to ns.
  const Case cases[] = {
      {Duration::from_secs(1), "1s"},
      {Duration::from_micros(1500), "1.5ms"},
      {Duration::from_micros(250), "250\u00b5s"},
      {Duration{}, "0ns"},
      {Duration::from_nanos(7), "7ns"},
      {Duration{1, 1}, "1.000000001s"},
      {Duration::from_millis(1500), "1.5s"},
      {Duration::from_nanos(1001), "1.001\u00b5s"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.in.debug(), c.out);
  EXPECT_DOUBLE_EQ(Duration::from_micros(50).as_secs_f64(), 5e-5);
  EXPECT_LT(Duration::from_nanos(999999999), Duration::from_secs(1));
  EXPECT_EQ(Duration::from_millis(1000), Duration::from_secs(1));
}

TEST(DebugBuilders, RecordsTuplesOptions) {
  EXPECT_EQ(DebugStruct("Point").field("x", "1").field("y", "\"a\"").finish(), "Point { x: 1, y: \"a\" }");
  // Without a field() call finish() adds no braces to the name, while a nameless tuple without
  // fields still gives "()".
  EXPECT_EQ(DebugStruct("Unit").finish(), "Unit");
  EXPECT_EQ(DebugTuple("Some").field("5").finish(), "Some(5)");
  EXPECT_EQ(DebugTuple("").field("1").finish(), "(1,)");
  EXPECT_EQ(DebugTuple("").field("1").field("2").finish(), "(1, 2)");
  EXPECT_EQ(DebugTuple("").finish(), "()");
  EXPECT_EQ(debug_option(std::string("1")), "Some(1)");
  EXPECT_EQ(debug_option(std::nullopt), "None");
  const std::uint8_t bytes[] = {1, 2, 255};
  EXPECT_EQ(debug_bytes(bytes), "[1, 2, 255]");
}

// The fill is decoded at compile time by the same strict decoder as everything else.
static_assert(parse_format_spec("\u00b7>4")->fill == U'\u00b7');
// E0 80 AF is an overlong slash, which the decoder rejects, so no spec results.
static_assert(!parse_format_spec("\xe0\x80\xaf<4"));

TEST(Pad, WidthFillAlignPrecisionInCharacters) {
  struct Case {
    std::string_view text, spec, out;
  };
  // Width counts characters, not bytes: the accented text is five bytes but three characters, so
  // width 5 adds two blanks. The empty spec leaves its text as it is.
  const Case cases[] = {
      {"int4", "10", "int4      "},  {"int4", ">10", "      int4"}, {"int4", "*^9", "**int4***"},
      {"int4", "2", "int4"},         {"int4", ".2", "in"},          {"\u00e9t\u00e9", "5", "\u00e9t\u00e9  "},
      {"ab", "\u00b7>4", "\u00b7\u00b7ab"}, {"", "", ""},
  };
  for (const Case& c : cases) {
    auto spec = parse_format_spec(c.spec);
    ASSERT_TRUE(spec) << c.spec;
    EXPECT_EQ(pad(c.text, *spec), c.out) << c.spec;
  }
  EXPECT_FALSE(parse_format_spec("x"));
  EXPECT_FALSE(parse_format_spec("10."));
  EXPECT_FALSE(parse_format_spec("\xc0\xaf>4")) << "an overlong fill is no character";
  // Precision and width count a maximal invalid subpart as one character.
  EXPECT_EQ(pad("\xe2\x82(x", *parse_format_spec(".2")), "\xe2\x82(");
  // The two bytes count as one character, so width 3 adds two blanks.
  EXPECT_EQ(pad("\xe2\x82", *parse_format_spec("3")), "\xe2\x82  ");
}

TEST(ParseInt, RustAcceptanceRulesAndTexts) {
  const char* empty = "cannot parse integer from empty string";
  const char* digit = "invalid digit found in string";
  const char* large = "number too large to fit in target type";
  const char* small = "number too small to fit in target type";
  // Each input is parsed as a signed 8-bit and as an unsigned 16-bit integer; an empty value means
  // that the error text beside it is expected.
  struct Case {
    std::string_view in;
    std::optional<std::int64_t> i8_value;
    const char* i8_error;
    std::optional<std::uint64_t> u16_value;
    const char* u16_error;
  };
  // 128 is one past the int8_t maximum but fits uint16_t, and -129 is one below the minimum. A
  // minus sign is an invalid digit for the unsigned type, even in "-0".
  const Case cases[] = {
      {"", {}, empty, {}, empty},
      {"12", 12, nullptr, 12, nullptr},
      {"+12", 12, nullptr, 12, nullptr},
      {"-12", -12, nullptr, {}, digit},
      {"-0", 0, nullptr, {}, digit},
      {"+", {}, digit, {}, digit},
      {"-", {}, digit, {}, digit},
      {"++1", {}, digit, {}, digit},
      {" 1", {}, digit, {}, digit},
      {"1 ", {}, digit, {}, digit},
      {"128", {}, large, 128, nullptr},
      {"-128", -128, nullptr, {}, digit},
      {"-129", {}, small, {}, digit},
      {"65536", {}, large, {}, large},
      {"0x10", {}, digit, {}, digit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto i = parse_int<std::int8_t>(c.in);
    if (c.i8_value) {
      ASSERT_TRUE(i);
      EXPECT_EQ(*i, *c.i8_value);
    } else {
      ASSERT_FALSE(i);
      EXPECT_EQ(i.error().display(), c.i8_error);
    }
    auto u = parse_int<std::uint16_t>(c.in);
    if (c.u16_value) {
      ASSERT_TRUE(u);
      EXPECT_EQ(*u, *c.u16_value);
    } else {
      ASSERT_FALSE(u);
      EXPECT_EQ(u.error().display(), c.u16_error);
    }
  }
  EXPECT_EQ(parse_int<std::int8_t>("x").error().debug(), "ParseIntError { kind: InvalidDigit }");
  // The minimum has no positive counterpart in int64_t, so a parser that built the magnitude first
  // and negated it last would overflow here.
  EXPECT_EQ(*parse_int<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(*parse_int<std::uint32_t>("ff", 16), 255u);
}

TEST(Utf8, ValidationErrorsMatchRust) {
  struct Case {
    std::string_view in;
    const char* error;  // null: valid
  };
  // Input that ends inside a valid sequence is incomplete, while a wrong byte after a valid start
  // is invalid, with the length of that start: F0 9F 98 alone against F0 9F 98 and "(", which
  // reports 3 bytes. The index is the number of valid bytes before the error.
  const Case cases[] = {
      {"", nullptr},
      {"h\u00e9llo \U0001F600", nullptr},
      {"a\xff", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"ab\xc3", "incomplete utf-8 byte sequence from index 2"},
      {"\xc3(", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
      {"\xe2\x82", "incomplete utf-8 byte sequence from index 0"},
      {"\xe2\x82(", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"},
      {"\xf0\x9f\x98(", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"ok\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
  };
  for (const Case& c : cases) {
    auto r = validate_utf8(c.in);
    if (!c.error) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.in);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display(), c.error);
    }
  }
  EXPECT_EQ(validate_utf8(std::string_view("ab\xc3")).error().debug(), "Utf8Error { valid_up_to: 2, error_len: None }");
  EXPECT_EQ(validate_utf8(std::string_view("\xff")).error().debug(), "Utf8Error { valid_up_to: 0, error_len: Some(1) }");
}

}  // namespace
}  // namespace vorn
