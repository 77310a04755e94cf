/*
 * Turns the reason an integer parse failed into text: display() gives a readable sentence, debug()
 * a struct-style form naming the kind. Each goes through its own switch over the same enumerators,
 * so a new kind needs a case in both.
 */
#include "vorn/core/parse_int.h"

#include "vorn/core/text.h"

namespace vorn {
namespace {

std::string_view kind_name(IntErrorKind kind) {
  switch (kind) {
    case IntErrorKind::Empty: return "Empty";
    case IntErrorKind::InvalidDigit: return "InvalidDigit";
    case IntErrorKind::PosOverflow: return "PosOverflow";
    case IntErrorKind::NegOverflow: return "NegOverflow";
    case IntErrorKind::Zero: return "Zero";
  }
  // A value outside the listed enumerators lands here, since running off the end of a non-void
  // function is undefined.
  return "Empty";
}

}  // namespace

std::string ParseIntError::display() const {
  switch (kind_) {
    case IntErrorKind::Empty: return "cannot parse integer from empty string";
    case IntErrorKind::InvalidDigit: return "invalid digit found in string";
    case IntErrorKind::PosOverflow: return "number too large to fit in target type";
    case IntErrorKind::NegOverflow: return "number too small to fit in target type";
    case IntErrorKind::Zero: return "number would be zero for non-zero type";
  }
  return {};
}

std::string ParseIntError::debug() const {
  return DebugStruct("ParseIntError").field("kind", kind_name(kind_)).finish();
}

}  // namespace vorn
