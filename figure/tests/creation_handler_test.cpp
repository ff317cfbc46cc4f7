// The plug-in's random generator: the minimal standard generator, whose
// published check value is the seed after 10,000 steps from seed 1.
#include "creation_handler.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(NextRandomTest, TheMinimalStandardGeneratorFromSeedOne) {
  std::int32_t seed = 1;
  EXPECT_EQ(NextRandom(seed), 16807.0 / 2147483647.0);
  EXPECT_EQ(seed, 16807);
  for (int i = 1; i < 10000; ++i) {
    const double r = NextRandom(seed);
    ASSERT_GT(r, 0.0);
    ASSERT_LT(r, 1.0);
  }
  EXPECT_EQ(seed, 1043618065);
}

// Against the step in 64-bit arithmetic, where the product cannot overflow.
TEST(NextRandomTest, SchragesStepEqualsTheDirectProductNearTheEnds) {
  for (std::int32_t start : {0, 1, 127772, 127773, 127774, 1043618065, 2147483646}) {
    SCOPED_TRACE(start);
    std::int32_t seed = start;
    const double r = NextRandom(seed);
    EXPECT_EQ(static_cast<std::int64_t>(seed), static_cast<std::int64_t>(start) * 16807 % 2147483647);
    EXPECT_EQ(r, seed * 4.656612875245797e-10);
  }
}

}  // namespace
