/*
 * Feeds random token sequences to the syntax parsers and fails when one throws a std::exception.
 * Source text is assembled from a fixed vocabulary and tokenized once, and every parser then gets
 * that same stream; the results are discarded.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "testing/syntax.h"

namespace vorn::macros::syntax {
namespace {

// Random token sequences: every parser returns a value or a spanned error, none throws.
TEST(ParseSyntax, ArbitraryTokensNeverThrow) {
  // Words are joined with spaces, so multi-character operators need entries of their own to yield
  // joint punctuation.
  const char* vocab[] = {
      "a",      "b",     "::",    "<",    ">",     ">>",   ",",  ";",     "(",      ")",      "[",      "]",
      "{",      "}",     "|",     "||",   "&",     "&&",   "as", "_",     "'a",     "1",      "\"s\"",  "fn",
      "struct", "enum",  "union", "pub",  "where", ":",    "=",  "==",    "+",      "-",      "*",      "!",
      "?",      ".",     "..",    "..=",  "->",    "=>",   "#",  "mut",   "dyn",    "impl",   "for",    "if",
      "else",   "match", "let",   "move", "async", "self", "in", "const", "\u27E6", "\u27E7", "for<'a>"};
  // The constant seed repeats the same sequences on each run, so a failure can be reproduced.
  std::mt19937 rng(42);
  for (int iter = 0; iter < 20000; ++iter) {
    std::string src;
    // Gives 0 to 13 words; 0 covers the empty stream.
    int n = rng() % 14;
    for (int i = 0; i < n; ++i) {
      src += vocab[rng() % std::size(vocab)];
      src += ' ';
    }
    TokenStream ts;
    try {
      ts = testing::tokenize(src);
    } catch (const std::invalid_argument&) {
      // Random words often leave delimiters unbalanced, as in `( ]`. The tokenizer refuses those,
      // so there is nothing to parse.
      continue;
    }
    try {
      (void)parse_all(ts, parse_expr_list);
      (void)parse_all(ts, parse_type);
      (void)parse_all(ts, parse_meta_list);
      (void)parse_all(ts, parse_item_fn);
      (void)parse_all(ts, parse_derive_input);
      (void)parse_all(ts, parse_generics);
      (void)parse_all(ts, parse_outer_attributes);
    } catch (const std::exception& e) {
      ADD_FAILURE() << src << " threw " << e.what();
    }
  }
}

}  // namespace
}  // namespace vorn::macros::syntax

