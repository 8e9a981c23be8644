/*
 * Prepares each kernel's input in the global work area and judges its result by a checksum. The
 * caller sets part, multiplier and pass in as2, then parameters() looks up the tables and calls
 * init(), which refills the arrays and saves copies of those that kernels change. Between passes
 * restore() puts these copies back, so a further pass starts from the same input. After the last
 * pass take_checksum() must run before check(), which compares the stored sum with the expected
 * value that parameters() left in as2.
 */
#include "setup.h"

#include <algorithm>
#include <cmath>

#include "kernels.h"
#include "timer.h"
#include "workarea.h"

// Indexed by part (0 ... 2) and kernel number; entry 0 is a filler so that k needs no shift.
const int span_table[3][25] = {
    {0,  1001, 101, 1001, 1001, 1001, 64,  995,  100, 101, 101, 1001, 1000,
     64, 1001, 101, 75,   101,  100,  101, 1000, 101, 101, 100, 1001},
    {0,  101, 101, 101, 101, 101, 32,  101, 100, 101, 101, 101, 100,
     32, 101, 101, 40,  101, 100, 101, 100, 50,  101, 100, 101},
    {0, 27, 15, 27, 27, 27, 8, 21, 14, 15, 15, 27, 26, 8, 27, 15, 15, 15, 14, 15, 26, 20, 15, 14, 27},
};

const int pass_table[3][25] = {
    {0, 7, 67, 9, 14, 10, 3, 4, 10, 36, 34, 11, 12, 36, 2, 1, 25, 35, 2, 39, 1, 1, 11, 8, 5},
    {0, 40, 40, 53, 70, 55, 7, 22, 6, 21, 19, 64, 68, 41, 10, 1, 27, 20, 1, 23, 8, 1, 7, 5, 31},
    {0, 28, 46, 37, 38, 40, 21, 20, 9, 26, 25, 46, 48, 31, 8, 1, 14, 26, 2, 28, 7, 1, 8, 7, 23},
};

// The values hold for a fixed number of executions where a kernel accumulates. Kernel 16 in part 0
// adds 38 tests and 75 steps each time, and 113 · 5000 + 75 + 1 = 565076 needs its 25 passes with
// a multiplier of 200.
const double expected_table[3][25] = {
    {0.0,
     51146.52693224671,
     1539.721811668385,
     10.00742883066363,
     0.5999250595473891,
     4548.871642387267,
     4375.116344729986,
     61042.51075174761,
     150126.8005625798,
     118944.3609974981,
     73103.69784325296,
     33429109.72650109,
     2.907141294167248e-05,
     120253396184.2803,
     3165553044.000334,
     39438.16690352042,
     565076.0,
     1114.641772902486,
     101572.70375023,
     542.1816960147207,
     30406443.39351239,
     159730828.0710199,
     293.8604376566697,
     35499.00501563623,
     500.0},
    {0.0,
     525.3344778937972,
     1539.721811668385,
     1.009741436578952,
     0.5999250595473891,
     45.89031939600982,
     86.3167564533321,
     634.5586315784055,
     150126.8005625798,
     118944.3609974981,
     73103.69784325296,
     34335.60407475758,
     7.127569130821465e-06,
     98163878109.44345,
     30399834.65145393,
     39438.16690352042,
     648041.0,
     1114.641772902486,
     101572.70375023,
     542.1816960147207,
     31262.05178815431,
     78245248.77232093,
     293.8604376566697,
     35499.00501563623,
     50.0},
    {0.0,
     38.55104502494961,
     39.53296986903059,
     0.2699309089320672,
     0.5999250595473891,
     3.182615248447483,
     1.120309393467088,
     28.45720217644024,
     2960.543667875003,
     2623.96846087425,
     1651.291227698265,
     655.116133584577,
     1.943435981130448e-06,
     38471241999.49426,
     2923540.598672011,
     1108.997288134785,
     515216.0,
     29.4736861858936,
     970.064621233704,
     12.68230698051003,
     598.7713249475302,
     50099456.71204667,
     6.109968728263972,
     485.034060274997,
     13.0},
};

const double iqranf_seed[3] = {256.0, 12491249.0, 1499352848.0};

namespace {

constexpr int plane_rows = 7;

// Run 1 covers va[0] ... wj[100], run 2 quad ... the end of cc.
constexpr int first_fill_length = offset::quad - offset::va;
constexpr int second_fill_length = offset::sc - offset::quad;
// Pins both lengths, so a layout change that would shift the sequence against the arrays fails to
// compile.
static_assert(first_fill_length == 19977 && second_fill_length == 34132);

// Counts up in halves down each column before going to the next: row 1 of column 0 gets 1.5, row 0
// of column 1 gets 1 + 512 · 0.5 = 257.
void fill_quad() {
  double value = 1.0;
  for (int j = 0; j < quad_row; ++j) {
    for (int i = 0; i < 512; ++i) {
      quad[i * quad_row + j] = value;
      value += 0.5;
    }
  }
}

// Writes 4h entries of je and ta as two blocks, each running g = 1 ... h twice. With h = 75 je
// holds 2, 4 ... 150 four times over. tb rises steadily and each ta is above tb[h-1], since (1 +
// g) / g exceeds 1.
void fill_tables(int h) {
  tb[0] = 1.01980486428764;
  for (int i = 1; i < 300; ++i) tb[i] = tb[i - 1] + 0.0001 / tb[i - 1];
  const double w = tb[h - 1];
  for (int block = 0; block < 2; ++block) {
    int position = 2 * h * block;
    for (int twice = 0; twice < 2; ++twice) {
      for (int g = 1; g <= h; ++g) {
        as1.je[position] = 2 * g;
        ta[position] = w * ((1.0 + g) / g);
        ++position;
      }
    }
  }
  // Has to follow the loops, which put 2 in this first entry of the second block; with h = 75
  // je[150] becomes 75.
  as1.je[2 * h] = h;
}

void take_saved_copies() {
  std::copy_n(vd, 1001, as1.vd_saved);
  std::copy_n(vc, 1001, as1.vc_saved);
  std::copy_n(ma, 101 * matrix_row, as1.ma_saved);
  std::copy_n(quad, 512 * quad_row, as1.quad_saved);
  std::copy_n(qc, 64 * square_row, as1.qc_saved);
  std::copy_n(cells, 2049, as1.cells_saved);
  std::copy_n(wc, 101, as1.wc_saved);
  std::copy_n(hh, offset::plane_size, as1.hh_saved);
  std::copy_n(hk, offset::plane_size, as1.hk_saved);
  std::copy_n(hl, offset::plane_size, as1.hl_saved);
  std::copy_n(hm, offset::plane_size, as1.hm_saved);
  std::copy_n(he, offset::plane_size, as1.he_saved);
  as1.sc35_saved = sc[35];
  as1.vo0_saved = vo[0];
}

// Puts back [j][k] for j = 1 ... 5, k = 1 ... n-1 of a plane.
void restore_plane_interior(double* plane, const double* saved, int n) {
  for (int j = 1; j <= 5; ++j)
    for (int k = 1; k < n; ++k) plane[j * plane_row + k] = saved[j * plane_row + k];
}

// Σ (i+1)·a[i] for i = 0 ... count-1, added to `sum` in index order.
double weighted_sum(double sum, const double* a, int count) {
  // The weight makes the sum depend on position: {2, 3} gives 8, {3, 2} gives 7.
  for (int i = 0; i < count; ++i) sum += (i + 1) * a[i];
  return sum;
}

// Σ (i+1)·(a[i] + b[i]) for i = 0 ... count-1.
double weighted_pair_sum(double sum, const double* a, const double* b, int count) {
  for (int i = 0; i < count; ++i) sum += (i + 1) * (a[i] + b[i]);
  return sum;
}

double kernel_checksum(int k, int n) {
  // The terms run on from the start of the plane without regard to rows, and the minimum stops
  // them at its end.
  const int plane_terms = std::min(offset::plane_size, plane_rows * n);
  double sum = 0.0;
  switch (k) {
    case 1:
    case 7:
      return weighted_sum(sum, vd, n);
    case 2:
      return weighted_sum(sum, vd, 2 * n);
    case 3:
      return sc[28];
    case 4:
      return weighted_sum(sum, vb, 3);
    case 5:
    case 11:
      for (int i = 1; i < n; ++i) sum += i * vd[i];
      return sum;
    case 6:
    case 22:
      return weighted_sum(sum, vc, n);
    case 8:
      // The arrays take turns at each index; summing them one after another would round
      // differently.
      for (int f = 0; f < std::min(1010, 10 * n); ++f) {
        sum += (f + 1) * ca[f];
        sum += (f + 1) * cb[f];
        sum += (f + 1) * cc[f];
      }
      return sum;
    case 9:
    case 10:
      return weighted_sum(sum, ma, 15 * n);
    case 12:
      return weighted_sum(sum, vd, n - 1);
    case 13:
      sum = weighted_sum(sum, quad, 8 * n);
      // The weights start again at 1 for qc, and the integer division takes 8 rows for span 64, 4
      // for 32 and 1 for 8.
      return weighted_sum(sum, qc, square_row * (n / 8));
    case 14:
      sum = weighted_pair_sum(sum, vn, vo, n);
      return weighted_sum(sum, cells, 67);
    case 15:
      return weighted_pair_sum(sum, mc, hd, plane_terms);
    case 16:
      return as2.search_tests + as2.search_steps + as2.search_value + as2.search_group;
    case 17:
      sum += sc[39];
      return weighted_pair_sum(sum, wd, wc, n);
    case 18:
      return weighted_pair_sum(sum, hh, hm, plane_terms);
    case 19:
      sum += sc[35];
      return weighted_sum(sum, wh, n);
    case 20:
      // Runs from 1 to n inclusive because kernel 20 writes one place ahead; vo[0] is its starting
      // value.
      for (int i = 1; i <= n; ++i) sum += i * vo[i];
      return sum;
    case 21:
      return weighted_sum(sum, ma, matrix_row * n);
    case 23:
      return weighted_sum(sum, he, plane_terms);
    case 24:
      return as2.min_index;
    default:
      return sum;
  }
}

}  // namespace

// Each call starts from the same f and b, so a run always begins with about 0.0999875, and
// splitting one run into two calls would change its contents. The alternating sign of f keeps b
// close to 1 and the values close to 0.1.
void fill_sequence(double* destination, int count) {
  constexpr double offset_value = 1.1 * 0.0012345;
  double f = 0.0012345;
  double b = 1.0012345;
  for (int i = 0; i < count; ++i) {
    b = (1.0 - f) * b + f;
    f = -f;
    destination[i] = (b - offset_value) * 0.1;
  }
}

void iqranf() {
  constexpr double modulus = 2147483647.0;
  double s = iqranf_seed[as2.part];
  for (int i = 0; i <= 1000; ++i) {
    // The product stays below 2^53 and is therefore exact, so the remainder is too. Part 0 starts
    // with 256 · 16807 = 4302592, which gives 1 + 2.0035 and jc[0] = 3.
    const double t = 16807.0 * s;
    s = t - trunc32(t / modulus) * modulus;
    std::int32_t v = trunc32(1.0 + 1000.0 * s / modulus);
    // Keeps the entries within 1 ... 1001 by falling back to i + 1.
    if (v < 1 || v > 1001) v = trunc32((i + 1) + 0.9990109890109891);
    as1.jc[i] = v;
  }
}

void init(int k) {
  const int n = as2.span;
  const int h = as2.span16;
  fill_sequence(va, first_fill_length);
  fill_sequence(quad, second_fill_length);
  fill_sequence(sc + 1, 39);
  // Comes after the sequence, which has just run over quad as well.
  fill_quad();
  std::fill_n(as1.ja, 96, 1);
  std::fill_n(as1.jb, 96, 1);
  iqranf();
  for (int i = 0; i <= 1000; ++i) {
    vi[i] = vi[i] * -100.0;
    vh[i] = as1.jc[i];
  }
  sc[27] = 0.001;
  fill_tables(h);
  // Needs the finished tb; with n = 75 it takes entries 74, 73 and 72.
  if (k == 16) {
    sc[30] = tb[n - 1];
    sc[32] = tb[n - 2];
    sc[36] = tb[n - 3];
    as2.search_steps = 0;
    as2.search_tests = 0;
  }
  sc[26] = 20.0;
  // Kernel 22 gets a last quotient va / vb of 19.8, just under the 20.0 in sc[26]. Kernel 24 gets
  // its minimum in the middle, which is why 500, 50 and 13 are expected for spans 1001, 101 and
  // 27.
  if (k == 22) va[n - 1] = 19.8 * vb[n - 1];
  else if (k == 24) vd[n / 2] = -1.0e10;
  // Last, so that the copies include the changes made above.
  take_saved_copies();
}

int parameters(int k) {
  const int p = as2.part;
  as2.flops_per_iteration = flop_table[k];
  as2.flops_count[k] = static_cast<int>(flop_table[k]);
  // Set for all kernels, because init() builds the tables of this size whichever kernel runs.
  as2.span16 = span_table[p][16];
  as2.span = span_table[p][k];
  as2.spans[p][k] = as2.span;
  as2.passes[p][k] = pass_table[p][k];
  as2.loop = pass_table[p][k] * as2.multiplier;
  as2.expected = expected_table[p][k];
  as2.iteration = 0;
  init(k);
  // Started after init() so that the refill is not timed, and only on the first pass.
  if (as2.pass == 0) as2.start_time = what_time();
  return 0;
}

void restore(int k) {
  const int n = as2.span;
  sc[35] = as1.sc35_saved;
  vo[0] = as1.vo0_saved;
  as2.search_steps = 0;
  as2.search_tests = 0;
  switch (k) {
    case 2:
    case 5:
      std::copy_n(as1.vd_saved, n, vd);
      break;
    case 4:
      // Fixed places, not derived from n: they are put back even where they lie beyond a short
      // span.
      for (int i : {5, 502, 999}) vd[i] = as1.vd_saved[i];
      break;
    case 6:
      std::copy_n(as1.vc_saved, n, vc);
      break;
    case 10:
      for (int i = 0; i < n; ++i)
        for (int col = 4; col <= 12; ++col) ma[i * matrix_row + col] = as1.ma_saved[i * matrix_row + col];
      break;
    case 13:
      std::copy_n(as1.quad_saved, n * quad_row, quad);
      std::copy_n(as1.qc_saved, 64 * square_row, qc);
      break;
    case 14:
      for (int i = 0; i < n; ++i) {
        // jd still holds the 1-based cells of the pass. Cell 2048 also touches cells[2048], hence
        // the 2049 saved values; a cell that occurs twice is simply copied twice.
        const int cell = as1.jd[i];
        cells[cell - 1] = as1.cells_saved[cell - 1];
        cells[cell] = as1.cells_saved[cell];
      }
      break;
    case 17:
      std::copy_n(as1.wc_saved, n, wc);
      break;
    case 18:
      restore_plane_interior(hh, as1.hh_saved, n);
      restore_plane_interior(hk, as1.hk_saved, n);
      restore_plane_interior(hl, as1.hl_saved, n);
      restore_plane_interior(hm, as1.hm_saved, n);
      break;
    case 21:
      std::copy_n(as1.ma_saved, n * matrix_row, ma);
      break;
    case 23:
      restore_plane_interior(he, as1.he_saved, n);
      break;
    // The other kernels repeat their checksum without further copying, which kernel_tests.cpp
    // checks.
    default:
      break;
  }
}

void take_checksum(int k) { as2.checksum[as2.part][k] = kernel_checksum(k, as2.span); }

int agreeing_digits(double expected, double computed) {
  if (expected * computed < 0.0) return 0;
  if (expected == computed) return 16;
  // Catches NaN as well, which passes both comparisons above.
  if (!std::isfinite(computed)) return 0;
  const double a = std::min(std::fabs(expected), std::fabs(computed));
  const double b = std::max(std::fabs(expected), std::fabs(computed));
  const double quotient = a / b;
  // A quotient of 1 would give an infinite logarithm, and converting that to int is undefined.
  if (quotient == 1.0) return 16;
  // For 1000 and 999 the quotient is 0.999, 1 - 0.999 = 0.001 has the logarithm -3, and the result
  // is 3 digits.
  return static_cast<int>(std::fabs(std::log10(std::fabs(1.0 - quotient))) + 0.5);
}

void check(int k) {
  const int p = as2.part;
  as2.accuracy[p][k] = agreeing_digits(as2.expected, as2.checksum[p][k]);
}
