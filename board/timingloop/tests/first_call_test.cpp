// Runs in its own process: it needs the generator state as the program
// starts, before anything has built the shuffle table.
#include <gtest/gtest.h>

#include "../random.h"

TEST(Ran1FirstCall, PositiveSeedStartsLikeSeedOne) {
  int32_t seed = 987654;
  EXPECT_NEAR(ran1(&seed), 0.415999357, 5e-10);
  EXPECT_NEAR(ran1(&seed), 0.091964891, 5e-10);
  EXPECT_NEAR(ran1(&seed), 0.756410486, 5e-10);
}
