/*
 * Compares what the Encode expander generates with the recorded golden file, through the shared
 * helper.
 */
#include <gtest/gtest.h>

#include "derives/derives.h"
#include "derives/testing/derive_support.h"

namespace vorn::macros::derives {
namespace {

TEST(EncodeDerive, GoldenOutputs) { testing::check_golden(expand_derive_encode, "src/derives/golden/encode.txt"); }

}  // namespace
}  // namespace vorn::macros::derives
