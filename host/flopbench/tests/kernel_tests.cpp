/*
 * Checks single kernels at the places where their results depend on array layout, truncation,
 * counters or ties, and then that restore() makes passes repeatable. The tests share the global
 * as1 and as2, so each kernel test begins with set_up_kernel, which refills the work area, and
 * only then plants its own values or shortens the span.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kernel_fixture.h"

namespace {

TEST(Kernels, Kernel1ReadsPastVfIntoVg) {
  set_up_kernel(0, 1);
  ASSERT_EQ(as2.span, 1001);
  // Two different values show which coefficient goes with which element: sc[30] with vg[9], sc[36]
  // with vg[10].
  vg[9] = 5.0;
  vg[10] = 7.0;
  run_kernel(1);
  EXPECT_EQ(vd[1000], (sc[30] * 5.0 + sc[36] * 7.0) * ve[1000] + sc[28]);
}

TEST(Kernels, Kernel4LastRowReadsVdIntoVe) {
  // vd[1193] is ve[192]; it enters only the row written to vd[999], and
  // ve[193] is read by no row at all.
  set_up_kernel(0, 4);
  const auto initial = snapshot_run();
  run_kernel(4);
  const double row5 = vd[5], row502 = vd[502], row999 = vd[999];

  // Puts the whole run back, so the second execution differs from the first only by the two
  // changed inputs.
  std::copy(initial.begin(), initial.end(), as1.run);
  ve[192] += 1.0;
  ve[193] += 1.0;
  run_kernel(4);
  EXPECT_EQ(vd[5], row5);
  EXPECT_EQ(vd[502], row502);
  // Raising ve[192] by 1 takes one more ve[4] · ve[999] off the row; the tolerance allows for
  // rounding.
  EXPECT_NEAR(vd[999], row999 - ve[4] * ve[999], 1e-12);
  EXPECT_NE(vd[999], row999);
}

TEST(Kernels, Kernel2WritesItsLevelsBehindTheSpan) {
  set_up_kernel(0, 2);
  ASSERT_EQ(as2.span, 101);
  const double sentinel = -12345.0;
  // Span 101 halves to 50, 25, 12, 6, 3 and 1, together 97 elements, exactly the size of this
  // range.
  for (int i = 102; i <= 198; ++i) vd[i] = sentinel;
  // Taken after the sentinels are planted, so that any other difference is the kernel's own write.
  const auto before = snapshot_run();
  run_kernel(2);
  for (int i = 0; i < offset::run_length; ++i) {
    const int in_vd = i - offset::vd;
    if (in_vd >= 102 && in_vd <= 198) EXPECT_NE(as1.run[i], sentinel) << "vd[" << in_vd << "] not written";
    else EXPECT_EQ(as1.run[i], before[i]) << "run position " << i << " changed";
  }
}

// 2^31 leaves only the top bit of 32 and reads as INT32_MIN, 2^32 + 5.5 leaves 5. NaN has no
// integral part and is given INT32_MIN.
TEST(Kernels, Trunc32TruncatesTowardZeroAndWrapsBeyondRange) {
  const struct {
    double x;
    std::int32_t expected;
  } cases[] = {
      {64.7, 64},
      {-1.5, -1},
      {-0.5, 0},
      {2147483647.9, 2147483647},
      {-2147483648.0, INT32_MIN},
      {4294967296.0 + 5.5, 5},
      {2147483648.0, INT32_MIN},
      {-4294967296.0 - 3.0, -3},
      {1.0e19, -1981284352},  // beyond the 64-bit range: low 32 bits of 10^19
      {std::nan(""), INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(trunc32(c.x), c.expected) << c.x;
  EXPECT_EQ(trunc32(3.0e12) & 63, static_cast<std::int64_t>(3.0e12) & 63);
}

TEST(Kernels, Kernel13MasksAfterTruncation) {
  // A row at (64.7, 64.7) that stays put must be counted in cell 0.
  set_up_kernel(0, 13);
  as2.span = 1;
  std::fill_n(qa, 64 * 64, 0.0);
  std::fill_n(qb, 64 * 64, 0.0);
  std::fill_n(qc, 64 * 64, 0.0);
  std::fill_n(ve, 96, 0.0);
  std::fill_n(vf, 96, 0.0);
  // 64.7 truncates to 64 and 64 & 63 is 0, whereas rounding to 65 would count in cell 1. The
  // zeroed arrays keep the row in place.
  quad[0] = quad[1] = 64.7;
  quad[2] = quad[3] = 0.0;
  run_kernel(13);
  EXPECT_EQ(qc[0], 1.0);
  EXPECT_EQ(std::count(qc, qc + 64 * 64, 0.0), 64 * 64 - 1);
}

TEST(Kernels, Kernel14Cell2048DepositsIntoWa0) {
  set_up_kernel(0, 14);
  as2.span = 1;
  vh[0] = 1.0;
  vi[0] = 0.0;
  // With sc[27] taken off beforehand the row ends at 2047.25: 1-based cell 2048, with 0.25 going
  // to the next cell and 0.75 staying.
  vk[0] = 2047.25 - sc[27];
  const double wa0 = wa[0], last_cell = cells[2047];
  run_kernel(14);
  EXPECT_EQ(as1.jd[0], 2048);
  EXPECT_NEAR(vp[0], 0.25, 1e-9);
  EXPECT_EQ(wa[0], wa0 + vp[0]);
  EXPECT_EQ(cells[2047], last_cell + (1.0 - vp[0]));
}

TEST(Kernels, Kernel16CountsStepsAndTests) {
  for (int part = 0; part < 3; ++part) {
    set_up_kernel(part, 16);
    const int n = as2.span;
    run_kernel(16);
    EXPECT_EQ(as2.search_steps, n) << "part " << part;
    // Half the span rounded up: 38 for 75, 20 for 40 and 8 for 15.
    EXPECT_EQ(as2.search_tests, (n + 1) / 2) << "part " << part;
    EXPECT_EQ(as2.search_value, n);
    EXPECT_EQ(as2.search_group, 1);
  }
  // A new setup returns to part 0 and clears the counters, which add up over the pass: 113 · 25 +
  // 76 = 2901.
  set_up_kernel(0, 16);
  run_pass(16);
  take_checksum(16);
  EXPECT_EQ(as2.checksum[0][16], 113.0 * as2.loop + 76.0);
}

TEST(Kernels, Kernel20TakesPointTwoWhenDIsZero) {
  set_up_kernel(0, 20);
  as2.span = 1;
  ve[0] = 0.0;
  vg[0] = 0.0;
  const double o = vo[0];
  run_kernel(20);
  const double e = 0.2;
  const double d = ((vc[0] + vb[0] * e) * o + va[0]) / (vb[0] * e + vn[0]);
  EXPECT_EQ(vd[0], d);
  EXPECT_EQ(vo[1], (d - o) * e + o);
}

TEST(Kernels, Kernel24KeepsTheFirstMinimum) {
  set_up_kernel(0, 24);
  // The short span leaves out the minimum that init() plants at vd[500]. Of the equal values at 3
  // and 7 the first must win, so a comparison with <= would fail.
  as2.span = 10;
  vd[3] = vd[7] = -5.0e10;
  run_kernel(24);
  EXPECT_EQ(as2.min_index, 3);
}

TEST(Kernels, EveryPassAfterARestoreRepeatsTheFirst) {
  for (int part = 0; part < 3; ++part) {
    for (int k = 1; k <= kernel_count; ++k) {
      // Multiplier 2 doubles the executions in a pass, and the exact comparison below shows even a
      // small leftover from the first pass.
      set_up_kernel(part, k, 2);
      run_pass(k);
      take_checksum(k);
      const double first = as2.checksum[part][k];
      restore(k);
      run_pass(k);
      take_checksum(k);
      EXPECT_EQ(as2.checksum[part][k], first) << "part " << part + 1 << " kernel " << k;
    }
  }
}

// Stricter than comparing checksums: the whole run must match, including elements that no checksum
// reads.
TEST(Kernels, RestoreLeavesKernels4And23AsBeforeTheFirstPass) {
  for (int k : {4, 23}) {
    set_up_kernel(0, k, 3);
    const auto before = snapshot_run();
    run_pass(k);
    restore(k);
    for (int i = 0; i < offset::run_length; ++i)
      ASSERT_EQ(as1.run[i], before[i]) << "kernel " << k << " position " << i;
  }
}

}  // namespace
