#include <gtest/gtest.h>

#include "../dttl.h"

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

TEST(Detector, IsTheScaledMidPhaseSumAtTransitionsFoldedPastPi) {
  struct Case {
    double old_Q, I, old_I, expected;
  };
  const Case cases[] = {
      {3.0, 1.0, 1.0, 0.0},  // no transition
      {3.0, -1.0, -1.0, 0.0},
      {2.0, -1.0, 1.0, -2.0},          // falling transition
      {2.0, 1.0, -1.0, 2.0},           // rising transition
      {4.0, 1.0, -1.0, two_pi - 4.0},  // beyond pi: folded
      {4.0, -1.0, 1.0, -two_pi + 4.0},
      {pi, 1.0, -1.0, pi},  // exactly pi stays
      {-pi, 1.0, -1.0, -pi},
      {7.0, 1.0, -1.0, 7.0 - two_pi},  // remainder of a full turn first
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(detector(c.old_Q, c.I, c.old_I), c.expected)
        << "old_Q " << c.old_Q << " I " << c.I << " old_I " << c.old_I;
}

TEST(ScanEndOfBit, StopsBeforeTheClockWrap) {
  L = 10;
  struct Case {
    int i;
    double theta;
    int previous_EOB, expected;
  };
  const Case cases[] = {
      {2, 0.0, -7, 18},                        // the first symbol of the run
      {2, 2.19, -7, 15},   {2, 5.96, -7, 19},  // no wrap in the symbol: its last sample
      {2, 5.33, -7, -7},                       // wrap between offsets 1 and 2: previous value kept
      {101, 0.0, 0, 1007},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scan_end_of_bit(c.i, c.theta, c.previous_EOB), c.expected)
        << "symbol " << c.i << " theta " << c.theta;
}

}  // namespace
