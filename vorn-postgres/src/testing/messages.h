#pragma once
// Test helpers for messages: framing one frontend message, and the text of a protocol error.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/core/error.h"
#include "vorn/postgres/message/message.h"

namespace vorn::postgres::testing {

// The framed message; a failed encode fails the test.
template <FrontendMessage M>
std::vector<std::uint8_t> framed(const M& m) {
  std::vector<std::uint8_t> buf;
  auto r = encode_message(buf, m);
  if (!r) ADD_FAILURE() << r.error().display();
  return buf;
}

// The text of a protocol error, or a marker naming the other kind.
inline std::string protocol_text(const Error& e) {
  const auto* p = e.as<Error::Protocol>();
  return p ? p->text : "<not a protocol error: " + e.display() + ">";
}

}  // namespace vorn::postgres::testing
