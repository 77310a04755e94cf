/*
 * Compares what the Decode expander generates with the recorded golden file, through the shared
 * helper.
 */
#include <gtest/gtest.h>

#include "derives/derives.h"
#include "derives/testing/derive_support.h"

namespace vorn::macros::derives {
namespace {

TEST(DecodeDerive, GoldenOutputs) { testing::check_golden(expand_derive_decode, "src/derives/golden/decode.txt"); }

}  // namespace
}  // namespace vorn::macros::derives
