/*
 * Compares the generators with known streams, which a fixed seed repeats. The shuffle table and
 * the spare normal deviate are static in the random module and outlive a test. Each test therefore
 * starts from a seed of zero or less, which rebuilds the table, and the normal tests use up both
 * deviates of a pair.
 */
#include <gtest/gtest.h>

#include <array>

#include "../random.h"

namespace {

TEST(Ran1, SeedMinus123GivesKnownStreamAndSeedWord) {
  int32_t seed = -123;
  const std::array expected{0.170755531, 0.538071804, 0.444127071, 0.812239643, 0.575781110};
  // The expected values have nine decimals; the tolerance is half a unit in the last.
  for (double value : expected) EXPECT_NEAR(ran1(&seed), value, 5e-10);
  // The generator state after 45 steps: 40 to build the table and one for each draw.
  EXPECT_EQ(seed, 293742895);
}

TEST(Ran1, ZeroAndMinusOneSeedTheSameStream) {
  const std::array expected{0.415999357, 0.091964891, 0.756410486};
  for (int32_t start : {0, -1}) {
    int32_t seed = start;
    for (double value : expected) EXPECT_NEAR(ran1(&seed), value, 5e-10) << "seed " << start;
  }
}

TEST(Ran1, PositiveSeedAfterStartContinuesWithoutRebuildingTheTable) {
  int32_t seed = -123;
  for (int n = 0; n < 5; ++n) ran1(&seed);
  seed = 1;  // a rebuilt table would start the seed-1 stream, 0.415999357
  const std::array expected{0.473043620, 0.078527533, 0.038489772};
  for (double value : expected) EXPECT_NEAR(ran1(&seed), value, 5e-10);
  // Three plain steps from 1: 16807, 282475249, 1622650073. A rebuild would have added 40 more.
  EXPECT_EQ(seed, 1622650073);
}

TEST(RandomBit, IsOneUniformDrawAgainstAHalf) {
  constexpr int count = 2000;
  std::array<double, count> uniform{};
  int32_t seed = -99;
  for (double& u : uniform) u = ran1(&seed);
  seed = -99;
  for (double u : uniform) ASSERT_EQ(random_bit(&seed), u < 0.5 ? 0 : 1) << "draw " << u;
}

TEST(Gaussian, SeedMinus123GivesKnownDeviatesFromFourDraws) {
  int32_t seed = -123;
  const long draws_before = ran1_draw_count();
  const std::array expected{0.147312441, -1.273956088, 1.328093731, -0.237652354};
  for (double value : expected) EXPECT_NEAR(gaussian(&seed), value, 5e-10);
  // Two pairs of two draws each, so neither pair was rejected and redrawn.
  EXPECT_EQ(ran1_draw_count() - draws_before, 4);
}

TEST(Gaussian, ReseedingKeepsTheWaitingDeviate) {
  int32_t seed = -123;
  EXPECT_NEAR(gaussian(&seed), 0.147312441, 5e-10);
  seed = -123;
  EXPECT_NEAR(gaussian(&seed), -1.273956088, 5e-10);  // second of the old pair
  EXPECT_NEAR(gaussian(&seed), 0.147312441, 5e-10);   // first of the new stream
  gaussian(&seed);                                    // leave no deviate waiting
}

}  // namespace
