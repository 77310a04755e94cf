/*
 * Runs the test attribute through its public entry point and compares the resulting tokens, as
 * text or by span. Failures come back as a `compile_error!` token stream instead of a separate
 * error value, so success and error cases are examined the same way.
 */
#include "test_attr/test_attr.h"

#include <gtest/gtest.h>

#include "testing/tokenize.h"
#include "vorn/macros/entry.h"

namespace vorn::macros {
namespace {

std::string expand(const char* args, const char* item) {
  return entry::test(testing::tokenize(args), testing::tokenize(item)).to_string();
}

// The doubled braces in the expected text are two groups: the outer one is the `async` block of
// the template, the inner one the function's own body. A function that is not `async` gets the
// same wrapping.
TEST(TestAttribute, ExpandsIntoABlockingTest) {
  struct Case {
    const char* args;
    const char* item;
    const char* expected;
  } cases[] = {
      {"", "async fn plain() { let x = 1; }",
       "# [:: core :: prelude :: v1 :: test] fn plain () {:: vorn :: test_block_on (async {{let x = 1 ;}})}"},
      {"", "async fn fallible() -> Result<(), String> { Ok(()) }",
       "# [:: core :: prelude :: v1 :: test] fn fallible () -> Result < () , String > "
       "{:: vorn :: test_block_on (async {{Ok (())}})}"},
      {"", "#[ignore] #[doc = \"x\"] pub async fn attrs() {}",
       "# [:: core :: prelude :: v1 :: test] # [ignore] # [doc = \"x\"] fn attrs () "
       "{:: vorn :: test_block_on (async {{}})}"},
      {"", "fn not_async() {}",
       "# [:: core :: prelude :: v1 :: test] fn not_async () {:: vorn :: test_block_on (async {{}})}"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(c.args, c.item), c.expected) << c.item;
}

// The second row has both a parameter and an argument, which fixes the precedence of the two
// messages. In the last row the trailing comma is accepted, so the complaint is about `a`.
TEST(TestAttribute, RejectsParametersBeforeArguments) {
  struct Case {
    const char* args;
    const char* item;
    const char* message;
  } cases[] = {
      {"", "async fn with_pool(pool: Pool) {}", "`migrate` feature required"},
      {"fixtures(\"a\")", "async fn with_pool(pool: Pool) {}", "`migrate` feature required"},
      {"migrations = false", "async fn f() {}",
       "control attributes are not allowed unless the `migrate` feature is enabled and automatic test DB "
       "management is used; see docs"},
      {"a,", "async fn f() {}",
       "control attributes are not allowed unless the `migrate` feature is enabled and automatic test DB "
       "management is used; see docs"},
  };
  for (const Case& c : cases) {
    TokenStream args = testing::tokenize(c.args);
    TokenStream item = testing::tokenize(c.item);
    TokenStream out = entry::test(args, item);
    EXPECT_EQ(out.to_string(), std::string(":: core :: compile_error ! {\"") + c.message + "\"}") << c.args;
  }
}

// The error is 8 tokens long: `:`, `:`, `core`, `:`, `:`, `compile_error`, `!` and the brace
// group. Index 0 carries the start of the reported range and index 7 its end.
TEST(TestAttribute, ErrorSpans) {
  // Parameters: the whole function, from its first to its last token.
  TokenStream item = testing::tokenize("async fn f(x: u8) { }");
  TokenStream out = entry::test({}, item);
  EXPECT_EQ(out[0].span(), item[0].span());
  EXPECT_EQ(out[7].span(), item[item.size() - 1].span());

  // Arguments: the first meta item.
  TokenStream args = testing::tokenize("a = 1, b");
  out = entry::test(args, testing::tokenize("async fn f() {}"));
  EXPECT_EQ(out[0].span(), args[0].span());
  // `a = 1` is tokens 0 to 2, so the range ends at `1` and leaves out `b`.
  EXPECT_EQ(out[7].span(), args[2].span());
}

// The output holds nothing but the error, so the annotated item is gone from it.
TEST(TestAttribute, NonFunctionItemsGiveTheParserErrorAndDisappear) {
  TokenStream item = testing::tokenize("struct S;");
  TokenStream out = entry::test({}, item);
  EXPECT_EQ(out.to_string(), ":: core :: compile_error ! {\"expected `fn`\"}");
  EXPECT_EQ(out[0].span(), item[0].span());

  out = entry::test(testing::tokenize(","), testing::tokenize("async fn f() {}"));
  // Exactly 8 tokens means that the function is not emitted after an argument error either; index
  // 5 is the macro name.
  ASSERT_EQ(out.size(), 8u);
  EXPECT_TRUE(out[5].is_ident("compile_error"));
}

}  // namespace
}  // namespace vorn::macros
