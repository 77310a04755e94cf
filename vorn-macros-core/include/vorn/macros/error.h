#pragma once
// SpannedError: one or more messages, each underlining a span range (from the start span of the
// first token to the end span of the last). Its compile-error form is, per message,
// `::core::compile_error!{"message"}` with `::`, `core`, `::`, `compile_error` and `!` at the start
// span and the brace group and the string literal at the end span.

#include <string>
#include <vector>

#include "vorn/core/result.h"
#include "vorn/core/std_error.h"
#include "vorn/macros/token.h"

namespace vorn::macros {

class SpannedError {
 public:
  struct Message {
    std::string text;
    Span start;
    Span end;
  };

  SpannedError(Span span, std::string message);
  SpannedError(Span start, Span end, std::string message);
  // An error over `tokens`: from the first token's span to the last's (call site when empty).
  static SpannedError spanned(const TokenStream& tokens, std::string message);
  static SpannedError spanned(const TokenTree& token, std::string message);

  // Appends the messages of `other` after this one's.
  void combine(SpannedError other);

  const std::vector<Message>& messages() const { return messages_; }
  // The first message's text.
  const std::string& message() const { return messages_.front().text; }
  Span span() const { return messages_.front().start; }

  TokenStream to_compile_error() const;

 private:
  std::vector<Message> messages_;  // never empty
};

template <class T>
using ParseResult = Expected<T, SpannedError>;

// A SpannedError carried in a BoxDynError; the query entry point recognises it and keeps its spans.
class SpannedStdError final : public StdError {
 public:
  explicit SpannedStdError(SpannedError error) : error_(std::move(error)) {}
  std::string display() const override { return error_.message(); }
  const SpannedError& error() const { return error_; }

 private:
  SpannedError error_;
};

}  // namespace vorn::macros
