/*
 * Gives decoders a raw or UTF-8 checked view of a value and turns null into an error, so they need
 * no null test of their own.
 */
#include "vorn/postgres/value.h"

#include "vorn/core/error.h"
#include "vorn/core/utf8.h"

namespace vorn::postgres {

Expected<ByteSpan, BoxDynError> PgValueRef::as_bytes() const {
  if (!value_) return unexpected(BoxDynError(UnexpectedNullError()));
  return *value_;
}

Expected<std::string_view, BoxDynError> PgValueRef::as_str() const {
  ByteSpan bytes = VORN_TRY(as_bytes());
  auto text = validate_utf8(bytes);
  if (!text) return unexpected(BoxDynError(std::move(text).error()));
  return *text;
}

}  // namespace vorn::postgres
