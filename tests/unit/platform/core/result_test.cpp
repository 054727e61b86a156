#include "platform/core/result.h"

#include <gtest/gtest.h>

namespace opsdesk {
namespace {

TEST(Result, CarriesValueOrError) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);

  auto bad = Result<int>::Fail("no rows");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "no rows");
  EXPECT_EQ(bad.value_or(3), 3);
}

}  // namespace
}  // namespace opsdesk
