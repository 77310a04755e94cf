/*
 * Tests the NUL-terminated field helpers, mostly for what remains in the buffer after success and
 * after each kind of failure. It also checks the protocol concepts and helpers with a small
 * message type, and calling through DebugFn.
 */
#include "vorn/core/buf.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

Bytes bytes(std::string_view s) { return Bytes::copy_from(s); }

TEST(GetBytesNul, ReturnsTheFieldSharingStorageAndConsumesTheNul) {
  // The explicit length of 9 is needed because a string_view built from the bare literal would
  // stop at the embedded NUL.
  Bytes b = bytes(std::string_view("user\0rest", 9));
  auto field = get_bytes_nul(b);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->view(), "user");
  EXPECT_TRUE(field->shares_storage_with(b));
  EXPECT_EQ(b.view(), "rest");
}

TEST(GetBytesNul, LeadingNulGivesAnEmptyFieldAndConsumesOneByte) {
  Bytes b = bytes(std::string_view("\0x", 2));
  auto field = get_bytes_nul(b);
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->empty());
  EXPECT_EQ(b.view(), "x");
}

TEST(GetBytesNul, MissingNulConsumesNothing) {
  // The default string_view covers the empty buffer, where no search is made.
  for (std::string_view input : {std::string_view("abc"), std::string_view()}) {
    Bytes b = bytes(input);
    auto field = get_bytes_nul(b);
    ASSERT_FALSE(field);
    EXPECT_EQ(field.error().display(),
              "encountered unexpected or invalid data: expected NUL in byte sequence (vorn_core::io::buf:25)");
    EXPECT_EQ(b.view(), input);
  }
  Bytes b = bytes("abc");
  // get_str_nul passes on the error of get_bytes_nul, and as that consumed nothing the text is
  // still whole.
  EXPECT_EQ(get_str_nul(b).error().display(),
            "encountered unexpected or invalid data: expected NUL in byte sequence (vorn_core::io::buf:25)");
  EXPECT_EQ(b.view(), "abc");
}

// A missing NUL leaves the buffer alone, but bad text is found only after the field was cut, so
// reading can go on at "next".
TEST(GetStrNul, InvalidUtf8ConsumesTheField) {
  struct Case {
    std::string_view input;
    const char* text;
  };
  // 0xff can start no UTF-8 sequence, hence "invalid". E2 82 is the start of a three-byte sequence
  // that the end of the field cuts short, hence "incomplete" from index 2.
  const Case cases[] = {
      {std::string_view("a\xff\0next", 7),
       "encountered unexpected or invalid data: invalid utf-8 sequence of 1 bytes from index 1 "
       "(vorn_core::io::buf:45)"},
      {std::string_view("ab\xe2\x82\0next", 9),
       "encountered unexpected or invalid data: incomplete utf-8 byte sequence from index 2 (vorn_core::io::buf:45)"},
  };
  for (const Case& c : cases) {
    Bytes b = bytes(c.input);
    auto s = get_str_nul(b);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind(), Error::Kind::Protocol);
    EXPECT_EQ(s.error().display(), c.text);
    EXPECT_EQ(b.view(), "next");
  }
  Bytes ok = bytes(std::string_view("caf\xc3\xa9\0", 6));
  EXPECT_EQ(*get_str_nul(ok), "caf\u00e9");
  EXPECT_TRUE(ok.empty());
}

TEST(PutStrNul, AppendsTextAndOneNulUnchecked) {
  std::vector<std::uint8_t> out;
  put_str_nul(out, "");
  EXPECT_EQ(out, std::vector<std::uint8_t>{0});
  put_str_nul(out, std::string_view("a\0b", 3));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 'a', 0, 'b', 0}));
}

// Smallest message that meets both protocol concepts. It refuses an empty buffer so that a test
// can see a decode error come through.
struct Echo {
  std::string body;
  static Result<Echo> decode_with(Bytes buf, NoContext) {
    if (buf.empty()) return unexpected(Error::protocol("empty"));
    return Echo{std::string(buf.view())};
  }
  Result<void> encode_with(std::vector<std::uint8_t>& buf, NoContext) const {
    put_str_nul(buf, body);
    return {};
  }
};
// Checked at compile time: a change to the concepts or to these signatures that no longer fits
// stops the build here.
static_assert(ProtocolDecode<Echo>);
static_assert(ProtocolEncode<Echo>);

TEST(ProtocolDecode, DecodeIsDecodeWithTheEmptyContext) {
  EXPECT_EQ(protocol_decode<Echo>(bytes("hi"))->body, "hi");
  EXPECT_EQ(protocol_decode<Echo>(Bytes()).error().display(), "encountered unexpected or invalid data: empty");
}

TEST(DebugFn, DereferencesToTheFunction) {
  DebugFn<std::function<std::string(std::uint64_t)>> f(
      std::make_shared<const std::function<std::string(std::uint64_t)>>([](std::uint64_t n) { return std::to_string(n); }));
  EXPECT_EQ((*f)(42), "42");
}

}  // namespace
}  // namespace vorn
