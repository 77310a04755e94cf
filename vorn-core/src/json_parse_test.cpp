/*
 * Tests the JSON parser's results, error texts, nesting limit and handling of repeated names.
 * Small helpers generate deep input and reduce each outcome to a string, so that successes and
 * failures fit in one table. The last test uses the library's own parse as the reference, for
 * valid and broken texts alike.
 */
#include "vorn/core/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::json {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// {"b":{"b":...1}}
std::string nested_objects(std::size_t depth) {
  // Each level adds the five characters {"b":, so the brace of level 129 stands at column 128 * 5
  // + 1 = 641.
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += R"({"b":)";
  out += "1";
  for (std::size_t i = 0; i < depth; ++i) out += "}";
  return out;
}

// Rejects repeated names unless told otherwise. The marker "<parsed>" stands for success, so a
// text that parses unexpectedly shows up as a plain mismatch.
std::string error_of(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::Reject) {
  auto r = parse(text, duplicates);
  return r ? "<parsed>" : r.error().display();
}

TEST(JsonParse, EveryFailureIsAnOrderlyError) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"a":[1,{"b":null}],"c":"x"})", "<parsed>"},
      {R"({"a":1,"b":{"a":2}})", "<parsed>"},  // the same name in another object
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"ordinal": 1e400})", "number overflow parsing '1e400'"},
      {"[-1e400]", "number overflow parsing '-1e400'"},
      {"[1] x", "parse error at line 1, column 5: syntax error while parsing value - invalid literal; last read: '1] x'; expected end of input"},
      {"", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', "
           "'{', or a literal"},
      {nested(128), "<parsed>"},
      {nested(129), "parse error at line 1, column 129: nesting deeper than 128 levels"},
      {nested_objects(128), "<parsed>"},
      {nested_objects(129), "parse error at line 1, column 641: nesting deeper than 128 levels"},
      {"[\"[[{\\\"\",\n" + nested(200), "parse error at line 2, column 128: nesting deeper than 128 levels"},
  };
  // The generated texts run to over a thousand characters, so a failure prints only the start.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text.substr(0, 80);
}

// A deep member used to be built in full and then copied recursively, overflowing the stack.
TEST(JsonParse, DeepNestingFailsBeforeATreeIsBuilt) {
  // The object is level 1 and its prefix takes 12 characters, so the 128th bracket after it, at
  // column 12 + 128 = 140, is the one refused.
  std::string member = nested(14'000);
  EXPECT_EQ(error_of(R"({"describe":)" + member + "}"),
            "parse error at line 1, column 140: nesting deeper than 128 levels");
  // Unclosed and far deeper than the stack could hold as a tree.
  std::string open(1 << 20, '[');
  // The depth limit holds under either policy for repeated names.
  EXPECT_EQ(error_of(open, DuplicateKeys::KeepLast), "parse error at line 1, column 129: nesting deeper than 128 levels");
  // A second brace where a member name must stand is a syntax error, so this input fails at column
  // 2, long before the depth limit. Only the position is compared.
  EXPECT_EQ(error_of(std::string(1 << 20, '{')).substr(0, 33), "parse error at line 1, column 2: ");
}

TEST(JsonParse, KeepLastTakesTheLaterMember) {
  auto r = parse(R"({"a":1,"b":[true],"a":{"c":2}})", DuplicateKeys::KeepLast);
  ASSERT_TRUE(r) << r.error().display();
  // The later value replaces the earlier one whole. Members are dumped in name order, so this
  // doesn't show the order in which they were read.
  EXPECT_EQ(r->dump(), R"({"a":{"c":2},"b":[true]})");
}

TEST(JsonParse, BuildsTheSameTreeAsTheLibrary) {
  std::string text = R"({"s":"\u00e9\n","i":-3,"u":18446744073709551615,"f":1.5,"t":true,"n":null,"e":[],"o":{}})";
  auto r = parse(text);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, Value::parse(text));
  // The value is 2^64 - 1, which no signed 64-bit integer can hold.
  EXPECT_TRUE((*r)["u"].is_number_unsigned());
  EXPECT_TRUE((*r)["i"].is_number_integer());
}

// The kind of every value, so that an unsigned 1 and a signed 1 differ.
std::string kinds(const Value& v) {
  std::string out(v.type_name());
  if (v.is_number_unsigned()) out += "(unsigned)";
  // The library's is_number_integer() is true for unsigned numbers as well, so they must be
  // excluded here.
  if (v.is_number_integer() && !v.is_number_unsigned()) out += "(signed)";
  if (v.is_structured()) {
    out += "[";
    // Iterating over an object yields its values without their names; the caller compares those
    // through dump().
    for (const Value& e : v) out += kinds(e) + ",";
    out += "]";
  }
  return out;
}

// Texts the quick lexer reads itself and texts it leaves to the library: the same tree with the
// same kinds of numbers, or the library's own error.
TEST(JsonParse, AgreesWithTheLibraryOnEveryText) {
  const std::string texts[] = {
      R"({"db_name":"SQLite","query":"SELECT \"a\"\n\t/ \\ \/ \b\f\r","describe":{"n":[false,true,null]}})",
      " [ 0 , -1 , 123456789012345678 , -123456789012345678 , 1234567890123456789 , 12345678901234567890 ] ",
      "[1.5, 1e3, 2E-2, -0, -0.0, 0.25]",
      "\"caf\xc3\xa9 \xf0\x9f\x98\x80\"",
      "\"\\u00e9\\ud83d\\ude00\"",
      "\xef\xbb\xbf{\"a\":1}",
      "{} ",
      "\"\x7f\"",
      R"({"b":1,"a":{"d":[],"c":{}}})",
      "[1,]",
      R"({"a":1,})",
      "{,}",
      "01",
      "-",
      "1.",
      "[1 2]",
      "tru",
      "nul",
      "falsey",
      "\"\x01\"",
      "\"\xc3\x28\"",
      "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\\x\"",
      "\"open",
      "{\"a\" 1}",
      "[",
      "]",
  };
  for (const std::string& text : texts) {
    std::string expected;
    try {
      Value v = Value::parse(text);
      // The dump alone would not tell a signed 1 from an unsigned 1, and neither would the
      // library's equality.
      expected = v.dump() + " " + kinds(v);
    } catch (const Value::exception& e) {
      std::string_view what = e.what();
      // Cuts the bracketed exception id from the front, as parse() does, so that the remaining
      // messages can be compared word for word.
      expected = std::string(what.substr(what.find("] ") + 2));
    }
    auto r = parse(text);
    EXPECT_EQ(r ? r->dump() + " " + kinds(*r) : r.error().display(), expected) << text;
  }
}

}  // namespace
}  // namespace vorn::json
