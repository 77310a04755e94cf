#include <gtest/gtest.h>

#include "derives/derives.h"
#include "derives/testing/derive_support.h"

namespace vorn::macros::derives {
namespace {

TEST(FromRowDerive, GoldenOutputs) { testing::check_golden(expand_derive_from_row, "src/derives/golden/from_row.txt"); }

// The row parameter `R` and the row lifetime `'a` are renamed only when the item uses the name.
TEST(FromRowDerive, AddedParametersDoNotCollideWithTheItemsOwn) {
  std::string own = testing::expand(expand_derive_from_row, "struct S<R> { a: R }");
  EXPECT_NE(own.find("impl < 'a , R1 : :: vorn :: Row , R > :: vorn :: FromRow < 'a , R1 > for S < R >"),
            std::string::npos)
      << own;
  std::string lifetime = testing::expand(expand_derive_from_row, "struct S { f: for<'a> fn(&'a u8) }");
  EXPECT_NE(lifetime.find("impl < 'a1 , R : :: vorn :: Row > :: vorn :: FromRow < 'a1 , R >"), std::string::npos)
      << lifetime;
  std::string plain = testing::expand(expand_derive_from_row, "struct S<T> { a: T }");
  EXPECT_NE(plain.find("impl < 'a , R : :: vorn :: Row , T >"), std::string::npos) << plain;
}

}  // namespace
}  // namespace vorn::macros::derives
