/*
 * Checks the data the kernels start from and the scoring of their checksums. The tests that use
 * kernels work on the globals as1 and as2, which outlive a single test, so each of those picks its
 * part before it reads a result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel_fixture.h"

namespace {

TEST(Setup, FillSequenceAlternatesAroundPointOne) {
  double values[4];
  fill_sequence(values, 4);
  // b alternates between 1.0012345 ± f·(1 − b), shifted by 1.1·0.0012345.
  EXPECT_EQ(1.1 * 0.0012345, 0.0013579500000000001);
  for (double v : values) {
    EXPECT_GT(v, 0.0999870);
    EXPECT_LT(v, 0.0999880);
  }
  EXPECT_NE(values[0], values[1]);
  // Exact equality ties down the order of operations as well as the value, about 0.09998750;
  // regrouping the terms may change the last bit.
  EXPECT_EQ(values[0], (((1.0 - 0.0012345) * 1.0012345 + 0.0012345) - 1.1 * 0.0012345) * 0.1);
}

TEST(Setup, IqranfDrawsTableValuesOneToThousand) {
  for (int part = 0; part < 3; ++part) {
    as2.part = part;
    iqranf();
    for (int i = 0; i <= 1000; ++i) {
      ASSERT_GE(as1.jc[i], 1) << "part " << part << " i " << i;
      ASSERT_LE(as1.jc[i], 1000) << "part " << part << " i " << i;
    }
  }
  as2.part = 0;
  iqranf();
  // 4302592 / 2147483647 is about 0.0020036, so 1 + 2.0036 truncates to 3, even after the three
  // earlier calls.
  EXPECT_EQ(as1.jc[0], 3);  // trunc(1 + 1000·(16807·256) / (2^31 − 1))
}

TEST(Setup, SearchTableHoldsItsSentinels) {
  for (int part = 0; part < 3; ++part) {
    set_up_kernel(part, 16);
    // Read after the set-up, because the three sentinel positions depend on it.
    const int h = as2.span16;
    EXPECT_EQ(as1.je[0], 2);
    EXPECT_EQ(as1.je[2 * h], h);
    EXPECT_EQ(as1.je[4 * h - 1], 2 * h);
  }
}

TEST(Setup, InitRepeatsTheSameDataAfterAnyKernel) {
  set_up_kernel(1, 13);
  const auto fresh = snapshot_run();
  for (int k : {13, 14, 18, 21, 23}) run_kernel(k);
  // Same part and kernel as the first set-up, so a difference can only be data the five kernels
  // changed and this call did not restore.
  set_up_kernel(1, 13);
  EXPECT_TRUE(snapshot_run() == fresh);
}

TEST(Setup, Kernel4ChecksumDependsOnlyOnVb) {
  for (int part = 0; part < 3; ++part) {
    set_up_kernel(part, 4);
    run_pass(4);
    // Everything else in the work area overwritten: the checksum stays.
    const double kept[3] = {vb[0], vb[1], vb[2]};
    std::fill_n(as1.run, offset::run_length, 7.0);
    std::copy_n(kept, 3, vb);
    take_checksum(4);
    EXPECT_GE(agreeing_digits(0.5999250595473891, as2.checksum[part][4]), 15) << "part " << part;
    // 1·vb[0] + 2·vb[1] + 3·vb[2]: one more in vb[1] is two more.
    vb[1] += 1.0;
    take_checksum(4);
    EXPECT_GE(agreeing_digits(2.5999250595473891, as2.checksum[part][4]), 15) << "part " << part;
  }
}

TEST(Setup, AgreeingDigitsAtTheCorners) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The counts fit the negative log10 of the relative difference, rounded to nearest: 1.0 against
  // 1.001 gives 3, and one step above 1.0 gives 15.65, hence 16.
  const struct {
    double expected, computed;
    int digits;
  } cases[] = {
      {1.0, -1.0, 0},                         // opposite signs
      {2.5, 2.5, 16},                         // identical
      {0.0, 0.0, 16},         {0.0, 5.0, 0},  // zero on one side
      {5.0, 0.0, 0},          {1.0, std::nextafter(1.0, 2.0), 16},
      {1.0, 1.0 + 1e-15, 15}, {1.0, 1.001, 3},
      {-1.0, -1.001, 3},      {1.0e10, 1.0000000001e10, 10},
      {1.0, nan, 0},          {1.0, std::numeric_limits<double>::infinity(), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(agreeing_digits(c.expected, c.computed), c.digits) << c.expected << " vs " << c.computed;
}

}  // namespace
