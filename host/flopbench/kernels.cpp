/*
 * Holds 24 small floating-point loops and runs one of them by number. Each body takes its problem
 * size from as2.span and works on shared work-area arrays, with coefficients and some results in
 * sc. Kernels reuse each other's arrays and sc slots, so what one writes can be another's input,
 * and the caller sets the parameters and calls prepare_kernel before the first run_kernel.
 * operation_count gives the iterations of one execution and has to stay in step with the loop
 * bounds of the bodies.
 */
#include "kernels.h"

#include <cmath>

#include "workarea.h"

// Entry k belongs to kernel k; entry 0 only fills the place. Kernel 1, for instance, does three
// multiplications and two additions per point, hence 5.
const double flop_table[25] = {0.0, 5.0,  4.0,  2.0,  2.0, 2.0,  2.0, 16.0, 36.0, 17.0, 9.0,  1.0, 1.0,
                               7.0, 11.0, 33.0, 10.0, 9.0, 44.0, 6.0, 26.0, 2.0,  17.0, 11.0, 1.0};

// Truncates toward zero and keeps the low 32 bits, so a finite value outside the int range wraps
// instead of being an undefined conversion: 4294967301.0 (2^32 + 5) becomes 5.
std::int32_t trunc32(double x) {
  // Within ±2^63 the 64-bit conversion is exact and as cheap as the 32-bit
  // one, so long calibration runs with growing values are not slowed down.
  constexpr double limit = 9223372036854775808.0;
  if (x > -limit && x < limit)
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(x)));
  // NaN fails both comparisons above and arrives here together with the infinities.
  if (!std::isfinite(x)) return INT32_MIN;
  // The remainder is smaller than 2^32 in size and keeps the sign of x, so it fits 64 bits and has
  // the same low 32 bits as the truncated x.
  const double low = std::fmod(std::trunc(x), 4294967296.0);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(low)));
}

int operation_count(int k, int n) {
  switch (k) {
    case 2:
      // The halving levels add up to this: n = 101 gives 50 + 25 + 12 + 6 + 3 + 1 = 97.
      return n - 4;
    case 4:
      // Three rows, each with j = 4, 9, ... below n: for n = 1001 that is 3 x 200 = 600.
      return 3 * ((n - 5) / 5) + 3;
    case 5:
    case 11:
    case 24:
      return n - 1;
    case 6:
      // Row i adds i terms; n = 5 gives 1 + 2 + 3 + 4 = 10.
      return n * ((n - 1) / 2);
    case 8:
      return 2 * n - 2;
    case 15:
    case 18:
    case 23:
      // Five rows of n - 1 points; the sixth row of kernel 15 only stores zeros and is not
      // counted.
      return 5 * n - 5;
    case 16:
      // The path of kernel 16 depends on its data, so the driver works from the counted steps and
      // tests instead.
      return 0;
    case 21:
      return 625 * n;
    default:
      return n;
  }
}

namespace {

inline double larger(double first, double second) { return first > second ? first : second; }

// Hydro fragment.
void kernel1() {
  const int n = as2.span;
  const double q = sc[28], r = sc[30], t = sc[36];
  for (int k = 0; k < n; ++k) vd[k] = (r * vf[k + 10] + t * vf[k + 11]) * ve[k] + q;
}

// Level sweep: each level halves the number of points.
void kernel2() {
  int ii = as2.span;
  int top = 0;
  do {
    const int base = top;
    top += ii;
    ii /= 2;
    // Results go to vd[top + 1] onward while reads stop at vd[top], so a level never overwrites
    // its own input. The next level then reads these results.
    int i = top;
    for (int m = base + 1; m < top; m += 2) {
      ++i;
      vd[i] = vd[m] - vb[m] * vd[m - 1] - vb[m + 1] * vd[m + 1];
    }
  } while (ii > 0);
}

// Inner product.
void kernel3() {
  const int n = as2.span;
  double q = 0.0;
  for (int k = 0; k < n; ++k) q += vd[k] * vf[k];
  sc[28] = q;
}

// Banded linear equations: three fixed rows, reading on past the end of vd.
void kernel4() {
  const int n = as2.span;
  for (int k = 6; k <= 1000; k += 497) {
    double temp = vd[k - 1];
    int lw = k - 6;
    for (int j = 4; j < n; j += 5) {
      // When j reaches 29, lw equals k - 1. Keeping the sum in temp leaves the old vd[k - 1] in
      // place for that read.
      temp -= vd[lw] * ve[j];
      ++lw;
    }
    vd[k - 1] = ve[4] * temp;
  }
}

// Tri-diagonal elimination.
void kernel5() {
  const int n = as2.span;
  // Each value needs the finished one before it, so the order is fixed; vd[0] is input.
  for (int i = 1; i < n; ++i) vd[i] = vf[i] * (ve[i] - vd[i - 1]);
}

// General linear recurrence. vc[i] is never one of the values it reads, so
// the running sum can live in a register.
void kernel6() {
  const int n = as2.span;
  for (int i = 1; i < n; ++i) {
    double sum = 0.01;
    for (int m = 0; m < i; ++m) sum = sum + qa[m * square_row + i] * vc[i - m - 1];
    vc[i] = sum;
  }
}

// Equation of state fragment.
void kernel7() {
  const int n = as2.span;
  const double q = sc[28], r = sc[30], t = sc[36];
  for (int k = 0; k < n; ++k)
    vd[k] =
        va[k] + r * (vf[k] + r * ve[k]) +
        t * (va[k + 3] + r * (va[k + 2] + r * va[k + 1]) + t * (va[k + 6] + q * (va[k + 5] + q * va[k + 4])));
}

// One time step of three coupled fields on plane 0, written to plane 1.
void kernel8() {
  const int n = as2.span;
  const double a11 = sc[1], a12 = sc[2], a13 = sc[3];
  const double a21 = sc[4], a22 = sc[5], a23 = sc[6];
  const double a31 = sc[7], a32 = sc[8], a33 = sc[9];
  const double sig = sc[34];
  for (int y = 1; y <= 2; ++y) {
    for (int x = 1; x < n; ++x) {
      const int at = x * cube_row + y;
      const int next = at + cube_row, prev = at - cube_row;
      const int out = cube_plane + at;
      dx1[x] = ca[next] - ca[prev];
      dx2[x] = cb[next] - cb[prev];
      dx3[x] = cc[next] - cc[prev];
      ca[out] = ca[at] + a11 * dx1[x] + a12 * dx2[x] + a13 * dx3[x] +
                sig * (ca[at + 1] - 2.0 * ca[at] + ca[at - 1]);
      cb[out] = cb[at] + a21 * dx1[x] + a22 * dx2[x] + a23 * dx3[x] +
                sig * (cb[at + 1] - 2.0 * cb[at] + cb[at - 1]);
      cc[out] = cc[at] + a31 * dx1[x] + a32 * dx2[x] + a33 * dx3[x] +
                sig * (cc[at + 1] - 2.0 * cc[at] + cc[at - 1]);
    }
  }
}

// Integrate predictors.
void kernel9() {
  const int n = as2.span;
  for (int i = 0; i < n; ++i) {
    double* row = ma + i * matrix_row;
    row[0] = sc[22] * row[12] + sc[21] * row[11] + sc[20] * row[10] + sc[19] * row[9] + sc[18] * row[8] +
             sc[17] * row[7] + sc[16] * row[6] + sc[12] * (row[5] + row[4]) + row[2];
  }
}

// Difference predictors.
void kernel10() {
  const int n = as2.span;
  for (int i = 0; i < n; ++i) {
    double* row = ma + i * matrix_row;
    // The running difference is carried in a: with 10 from mb and old entries 3 and 2, columns 4
    // and 5 become 10 and 7, and a goes on as 5. Each old entry must be read before it is
    // overwritten.
    double a = mb[i * matrix_row + 4];
    for (int col = 4; col <= 12; ++col) {
      const double b = a - row[col];
      row[col] = a;
      a = b;
    }
    row[13] = a;
  }
}

// First sum.
void kernel11() {
  const int n = as2.span;
  vd[0] = ve[0];
  for (int k = 1; k < n; ++k) vd[k] = vd[k - 1] + ve[k];
}

// First difference.
void kernel12() {
  const int n = as2.span;
  for (int k = 0; k < n; ++k) vd[k] = ve[k + 1] - ve[k];
}

// Two-dimensional particle in cell.
void kernel13() {
  const int n = as2.span;
  for (int i = 0; i < n; ++i) {
    double* p = quad + i * quad_row;
    // Masking with 63 folds positions, negative ones too, into 0 to 63.
    const int cell = square_row * (trunc32(p[1]) & 63) + (trunc32(p[0]) & 63);
    p[2] += qa[cell];
    p[3] += qb[cell];
    p[0] += p[2];
    p[1] += p[3];
    // a and b lie in -1 to 62 here, so the lookups with + 32 use entries 31 to 94.
    int a = (trunc32(p[0]) & 63) - 1;
    int b = (trunc32(p[1]) & 63) - 1;
    p[0] += ve[a + 32];
    p[1] += vf[b + 32];
    a += as1.ja[a + 32];
    b += as1.jb[b + 32];
    qc[square_row * b + a] += 1.0;
  }
}

// One-dimensional particle in cell; cell 2048 lies just past `cells`.
void kernel14() {
  const int n = as2.span;
  std::int32_t* jc = as1.jc;
  std::int32_t* jd = as1.jd;
  for (int k = 0; k < n; ++k) {
    vn[k] = 0.0;
    vo[k] = 0.0;
    // jc holds cell numbers counted from 1, so vh must be at least 1.
    jc[k] = trunc32(vh[k]);
    vj[k] = jc[k];
    vl[k] = vk[jc[k] - 1];
    vm[k] = vi[jc[k] - 1];
  }
  const double shift = sc[27];
  for (int k = 0; k < n; ++k) {
    vn[k] = vn[k] + vl[k] + (vo[k] - vj[k]) * vm[k];
    const double x = vo[k] + vn[k] + shift;
    const std::int32_t whole = trunc32(x);
    // For x = 2050.25 the mask turns 2050 into 2, so jd is 3, vp 0.25 and vo 3.25; the last loop
    // then adds 0.75 to cells[2] and 0.25 to cells[3].
    jd[k] = (whole & 2047) + 1;
    vp[k] = x - whole;
    vo[k] = vp[k] + jd[k];
  }
  // Several k may hit the same cell, so these additions are not independent of each other.
  for (int k = 0; k < n; ++k) {
    cells[jd[k] - 1] = cells[jd[k] - 1] + (1.0 - vp[k]);
    cells[jd[k]] = cells[jd[k]] + vp[k];
  }
}

// Casual Fortran: branchy two-dimensional sweep.
void kernel15() {
  const int n = as2.span;
  double r = sc[30], s = sc[32], t = sc[36];
  for (int j = 1; j <= 6; ++j) {
    for (int k = 1; k < n; ++k) {
      const int at = j * plane_row + k;
      if (j == 6) {
        mc[6 * mc_row + k] = 0.0;
        continue;
      }
      const int below = at + plane_row, above = at - plane_row;
      t = ha[below] > ha[at] ? 0.053 : 0.073;
      if (hb[at] < hb[at - 1]) {
        r = larger(ha[at - 1], ha[below - 1]);
        s = hb[at - 1];
      } else {
        r = larger(ha[at], ha[below]);
        s = hb[at];
      }
      mc[j * mc_row + k] = std::sqrt(hc[at] * hc[at] + r * r) * t / s;
      if (k + 1 >= n) {
        hd[at] = 0.0;
        continue;
      }
      if (hb[at] < hb[above]) {
        r = larger(hc[above], hc[above + 1]);
        s = hb[above];
        t = 0.073;
      } else {
        r = larger(hc[at], hc[at + 1]);
        s = hb[at];
        t = 0.053;
      }
      hd[at] = std::sqrt(ha[at] * ha[at] + r * r) * t / s;
    }
  }
  // The last values assigned, from row 5 at k = n - 1, go back to slots that kernels 1, 7, 16 and
  // 20 read as coefficients.
  sc[30] = r;
  sc[32] = s;
  sc[36] = t;
}

// Monte Carlo search through the `je` table.
void kernel16() {
  const int n = as2.span;
  const int a = n / 3, b = 2 * a;
  const double r = sc[30], s = sc[32], t = sc[36];
  const std::int32_t* je = as1.je;
  int m = 1;
  as2.search_group = m;
  for (;;) {
    // je[0] is the number of groups, and each group holds n pairs (w, z); the pairs of group m
    // start at je[2n(m - 1) + 1].
    const int base = 2 * n * (m - 1) + 1;
    bool next_group = false;
    for (int step = 1; step <= n; ++step) {
      ++as2.search_steps;
      const int pos = base + 2 * step;
      const int z = je[pos - 1];
      as2.search_value = z;
      double v;
      if (z < n) {
        // With n = 75, z below 25 is compared against t, below 50 against s and below 75 against
        // r.
        if (z + b < n) v = ta[z - 1] - t;
        else if (z + a < n) v = ta[z - 1] - s;
        else v = ta[z - 1] - r;
      } else if (z == n) {
        return;
      } else {
        // The test below takes ten operations, which is the 10.0 per test in the driver's
        // pass_work.
        ++as2.search_tests;
        const double dt = t - tb[z - 3], ds = s - tb[z - 4], dr = r - tb[z - 5];
        v = tb[z - 1] - (tb[z - 2] * dt * dt + ds * ds + dr * dr);
      }
      const int w = je[pos - 2];
      if (v == 0.0 || w == 0) return;
      // Equal signs go on to the next pair, opposite signs to the next group. Stepping past the
      // last group wraps to 1 and ends the search, so it cannot cycle.
      if ((v < 0.0 && w < 0) || (v > 0.0 && w > 0)) continue;
      m = m + 1;
      if (m > je[0]) m = 1;
      as2.search_group = m;
      if (m == 1) return;
      next_group = true;
      break;
    }
    if (!next_group) return;
  }
}

// Implicit conditional computation: backward recurrence with a fallback.
void kernel17() {
  constexpr double third = 1.0 / 3.0;
  constexpr double ratio = 1.03 / 3.07;
  constexpr double five_thirds = 5.0 / 3.0;
  double x = third, e = ratio;
  // i is tested only after it is decremented, so the span must be at least 2; entry 0 is never
  // touched.
  int i = as2.span - 1;
  do {
    const double f = x * wf[i] + wg[i];
    const double g = wc[i];
    wd[i] = e;
    const double h = five_thirds * f;
    // With x = 1, f = 2 and g = 1, h is about 3.33, so the else branch stores 2 in we and 3 in wc,
    // and carries 3 on as both e and x.
    if (x > h || g > h) {
      e = x * wa[i] + wb[i];
      wc[i] = e;
      x = e;
      we[i] = e;
    } else {
      we[i] = f;
      e = 2.0 * f - x;
      wc[i] = 2.0 * f - g;
      x = e;
    }
    --i;
  } while (i != 0);
  sc[39] = x;
}

// Two-dimensional explicit hydrodynamics fragment.
void kernel18() {
  const int n = as2.span;
  const double s = sc[32] = 0.0041;
  const double t = sc[36] = 0.0037;
  for (int j = 1; j <= 5; ++j) {
    for (int k = 1; k < n; ++k) {
      const int at = j * plane_row + k;
      const int below = at + plane_row, above = at - plane_row;
      he[at] = (hf[below - 1] + hg[below - 1] - hf[at - 1] - hg[at - 1]) * (hh[at] + hh[at - 1]) /
               (hi[at - 1] + hi[below - 1]);
      hj[at] = (hf[at - 1] + hg[at - 1] - hf[at] - hg[at]) * (hh[at] + hh[above]) / (hi[at] + hi[at - 1]);
    }
  }
  // This sweep reads neighbours in hh and hm, so both must keep their old values until it is done;
  // that is why they advance in a loop of their own.
  for (int j = 1; j <= 5; ++j) {
    for (int k = 1; k < n; ++k) {
      const int at = j * plane_row + k;
      const int below = at + plane_row, above = at - plane_row;
      hk[at] = hk[at] + s * (he[at] * (hm[at] - hm[at + 1]) - he[at - 1] * (hm[at] - hm[at - 1]) -
                             hj[at] * (hm[at] - hm[above]) + hj[below] * (hm[at] - hm[below]));
      hl[at] = hl[at] + s * (he[at] * (hh[at] - hh[at + 1]) - he[at - 1] * (hh[at] - hh[at - 1]) -
                             hj[at] * (hh[at] - hh[above]) + hj[below] * (hh[at] - hh[below]));
    }
  }
  for (int j = 1; j <= 5; ++j) {
    for (int k = 1; k < n; ++k) {
      const int at = j * plane_row + k;
      hh[at] = hh[at] + t * hk[at];
      hm[at] = hm[at] + t * hl[at];
    }
  }
}

// General linear recurrence, forward then backward.
void kernel19() {
  const int n = as2.span;
  double v = sc[35];
  for (int k = 0; k < n; ++k) {
    wh[k] = wi[k] + v * wj[k];
    v = wh[k] - v;
  }
  // v continues from the forward sweep. wh is overwritten here, so v is all the first sweep passes
  // on.
  for (int k = n - 1; k >= 0; --k) {
    wh[k] = wi[k] + v * wj[k];
    v = wh[k] - v;
  }
  sc[35] = v;
}

// Discrete ordinates transport, with the limiter on e.
void kernel20() {
  const int n = as2.span;
  const double s = sc[32], t = sc[36], shift = sc[15];
  for (int k = 0; k < n; ++k) {
    const double d = ve[k] - vg[k] / (vo[k] + shift);
    double e = 0.2;
    // A zero d keeps 0.2 and skips the division. Otherwise the quotient is capped at t and then
    // raised to s, so s wins if the two limits cross.
    if (d != 0.0) {
      e = vf[k] / d;
      if (t < e) e = t;
      if (s > e) e = s;
    }
    vd[k] = ((vc[k] + vb[k] * e) * vo[k] + va[k]) / (vb[k] * e + vn[k]);
    // The next k reads this value, so the order is fixed and vo needs n + 1 entries.
    vo[k + 1] = (vd[k] - vo[k]) * e + vo[k];
  }
}

// Matrix product accumulated into ma.
void kernel21() {
  const int n = as2.span;
  for (int m = 0; m < 25; ++m)
    for (int i = 0; i < 25; ++i)
      for (int j = 0; j < n; ++j) ma[j * matrix_row + i] += mc[m * mc_row + i] * mb[j * matrix_row + m];
}

// Planckian distribution.
void kernel22() {
  const int n = as2.span;
  for (int k = 0; k < n; ++k) {
    ve[k] = va[k] / vb[k];
    vc[k] = vd[k] / (std::exp(ve[k]) - 1.0);
  }
}

// Two-dimensional implicit hydrodynamics fragment, updated in place.
void kernel23() {
  const int n = as2.span;
  for (int j = 1; j <= 5; ++j) {
    for (int k = 1; k < n; ++k) {
      const int at = j * plane_row + k;
      // The entries above and to the left were already updated in this sweep, while those below
      // and to the right are still old, so the loop order is part of the result.
      const double a = he[at + plane_row] * hh[at] + he[at - plane_row] * hj[at] + he[at + 1] * hk[at] +
                       he[at - 1] * hl[at] + hm[at];
      he[at] = he[at] + 0.175 * (a - he[at]);
    }
  }
}

// Location of the first minimum.
void kernel24() {
  const int n = as2.span;
  int m = 0;
  // The strict comparison keeps the earliest of equal minima.
  for (int k = 1; k < n; ++k)
    if (vd[k] < vd[m]) m = k;
  as2.min_index = m;
}

using KernelBody = void (*)();
constexpr KernelBody bodies[25] = {nullptr,  kernel1,  kernel2,  kernel3,  kernel4,  kernel5,  kernel6,
                                   kernel7,  kernel8,  kernel9,  kernel10, kernel11, kernel12, kernel13,
                                   kernel14, kernel15, kernel16, kernel17, kernel18, kernel19, kernel20,
                                   kernel21, kernel22, kernel23, kernel24};

}  // namespace

// k must be 1 to 24, since entry 0 is a null pointer; the driver's measurement with k = 0 calls
// endloop only.
void run_kernel(int k) { bodies[k](); }

void prepare_kernel(int k) {
  const int n = as2.span;
  switch (k) {
    case 16:
      // kernel16 only adds to these counters, so they need a zero start.
      as2.search_steps = 0;
      as2.search_tests = 0;
      break;
    case 22:
      sc[26] = 20.0;
      // Makes the last quotient in kernel22 about 19.8, where the exponential is about 4e8.
      va[n - 1] = 19.8 * vb[n - 1];
      break;
    case 24:
      // Plants a very low value in the middle, so kernel24 reports n / 2 as long as no other entry
      // is as low.
      vd[n / 2] = -1.0e10;
      break;
    default:
      break;
  }
}
