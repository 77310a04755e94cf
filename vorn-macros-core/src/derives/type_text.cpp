/*
 * Turns the text of a literal into exactly one type, keeping the message of a failure and
 * replacing its position by the caller's span.
 */
#include "derives/type_text.h"

#include "vorn/macros/syntax/parse_syntax.h"
#include "vorn/macros/syntax/tokenize.h"

namespace vorn::macros::derives {

ParseResult<syntax::Type> parse_type_text(std::string_view text, Span span) {
  auto tokens = syntax::tokenize(text, span);
  if (!tokens) return unexpected(SpannedError(span, tokens.error()));
  ParseStream in(*tokens, span);
  auto ty = syntax::parse_type(in);
  if (!ty) return unexpected(SpannedError(span, ty.error().message()));
  // `i64 i32` parses as `i64`, so leftovers need their own check.
  if (auto end = in.expect_end(); !end) return unexpected(SpannedError(span, end.error().message()));
  return ty;
}

}  // namespace vorn::macros::derives
