#include "vorn/macros/ffi.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/tokenize.h"
#include "wire.h"

namespace {

using vorn::macros::testing::tokenize;

struct Result {
  uint8_t status;
  std::vector<uint8_t> bytes;
};

Result expand(uint32_t macro, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b = {}) {
  vorn_buffer out{nullptr, 0};
  uint8_t status = vorn_macros_expand(macro, a.data(), a.size(), b.data(), b.size(), &out);
  Result result{status, std::vector<uint8_t>(out.ptr, out.ptr + out.len)};
  vorn_macros_free(out);
  return result;
}

std::string text(const Result& r) { return std::string(r.bytes.begin(), r.bytes.end()); }

TEST(Ffi, ExpandsAndEncodesTheOutput) {
  // A malformed query input is the macro's own compile error, not a failure of the call.
  Result r = expand(VORN_MACRO_EXPAND_QUERY, vorn::macros::wire::encode(tokenize("")));
  ASSERT_EQ(r.status, VORN_STATUS_OK) << text(r);
  auto tokens = vorn::macros::wire::decode(r.bytes);
  ASSERT_TRUE(tokens) << tokens.error();
  EXPECT_NE(tokens->to_string().find("compile_error"), std::string::npos);
}

// Input nested deeper than the core walks is the macro's compile error at the call site, never a
// stack overflow of the compiler.
TEST(Ffi, DeeplyNestedInputIsACompileError) {
  auto nested = [](size_t depth) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < depth; ++i) bytes.insert(bytes.end(), {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    bytes.insert(bytes.end(), depth + 1, 0x00);
    return bytes;
  };
  // At the bound the tokens reach the macro (whose parser refuses them with its own error).
  Result at_bound = expand(VORN_MACRO_EXPAND_QUERY, nested(vorn::macros::wire::kMaxInputDepth));
  ASSERT_EQ(at_bound.status, VORN_STATUS_OK) << text(at_bound);
  EXPECT_EQ(vorn::macros::wire::decode(at_bound.bytes)->to_string().find("nested too deeply"), std::string::npos);
  for (uint32_t macro : {VORN_MACRO_EXPAND_QUERY, VORN_MACRO_TEST}) {
    Result r = expand(macro, nested(100'000), vorn::macros::wire::encode(tokenize("fn f() {}")));
    ASSERT_EQ(r.status, VORN_STATUS_OK) << text(r);
    auto tokens = vorn::macros::wire::decode(r.bytes);
    ASSERT_TRUE(tokens) << tokens.error();
    EXPECT_EQ(tokens->to_string(), ":: core :: compile_error ! {\"macro input nested too deeply\"}");
  }
}

TEST(Ffi, ReportsBrokenCallsAsBugs) {
  const std::vector<uint8_t> empty_stream = {0x00};
  struct Case {
    uint32_t macro;
    std::vector<uint8_t> a, b;
    const char* message;
  };
  const Case cases[] = {
      {VORN_MACRO_EXPAND_QUERY, {0x00, 0x00}, {}, "BUG: malformed token buffer at byte 1: bytes after the token stream"},
      {VORN_MACRO_TEST, empty_stream, {}, "BUG: malformed token buffer at byte 0: missing end tag"},
      {99, empty_stream, {}, "BUG: unknown macro 99"},
  };
  for (const Case& c : cases) {
    Result r = expand(c.macro, c.a, c.b);
    EXPECT_EQ(r.status, VORN_STATUS_BUG);
    EXPECT_EQ(text(r), c.message);
  }
}

}  // namespace
