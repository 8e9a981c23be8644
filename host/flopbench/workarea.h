// The shared data of the benchmark: the work area `as1` that every kernel
// reads and writes, and the run-control record `as2` of the driver.
#pragma once

#include <cstdint>

// Position of every named array inside the one contiguous run of doubles.
// Kernels 1, 4 and 14 index past the end of an array into the next one, so
// the arrays must be views into a single array, never separate members.
namespace offset {
// Lengths are element counts, so the valid indices are 0 to 1000 here and 0 to 100 for the short
// arrays.
inline constexpr int vector_length = 1001;
inline constexpr int short_length = 101;

// Each offset is the previous one plus the previous array's length, so resizing or inserting an
// array moves everything behind it. The order is part of the layout too: va[1001] is the same
// element as vb[0], and swapping two arrays changes what a kernel finds past an end.
inline constexpr int va = 0;
inline constexpr int vb = va + vector_length;
inline constexpr int vc = vb + vector_length;
inline constexpr int vd = vc + vector_length;
inline constexpr int ve = vd + vector_length;
inline constexpr int vf = ve + vector_length;
inline constexpr int vg = vf + vector_length;
// Seven vectors precede this one, so it starts at 7 * 1001 = 7007.
inline constexpr int dx1 = vg + vector_length;
inline constexpr int dx2 = dx1 + short_length;
inline constexpr int dx3 = dx2 + short_length;
inline constexpr int vh = dx3 + short_length;
inline constexpr int vi = vh + vector_length;
inline constexpr int vj = vi + vector_length;
inline constexpr int vk = vj + vector_length;
inline constexpr int vl = vk + vector_length;
inline constexpr int vm = vl + vector_length;
inline constexpr int vn = vm + vector_length;
inline constexpr int vo = vn + vector_length;
inline constexpr int vp = vo + vector_length;
inline constexpr int cells = vp + vector_length;
// The cells take 2048 elements, which makes cells[2048] the same element as wa[0].
inline constexpr int wa = cells + 2048;
inline constexpr int wb = wa + short_length;
inline constexpr int wc = wb + short_length;
inline constexpr int wd = wc + short_length;
inline constexpr int we = wd + short_length;
inline constexpr int wf = we + short_length;
inline constexpr int wg = wf + short_length;
inline constexpr int wh = wg + short_length;
inline constexpr int ta = wh + short_length;
inline constexpr int tb = ta + 300;
inline constexpr int wi = tb + 300;
inline constexpr int wj = wi + short_length;
inline constexpr int quad = wj + short_length;
inline constexpr int ma = quad + 512 * 4;
inline constexpr int mb = ma + 101 * 25;
inline constexpr int mc = mb + 101 * 25;
// Seven rows of 101, 707 elements in a plane.
inline constexpr int plane_size = 7 * 101;
// mc has 25 rows of 101 where ma and mb have 101 rows of 25; the size is 2525 either way, but the
// row length for addressing differs.
inline constexpr int ha = mc + 25 * 101;
inline constexpr int hb = ha + plane_size;
inline constexpr int hc = hb + plane_size;
inline constexpr int hd = hc + plane_size;
inline constexpr int he = hd + plane_size;
inline constexpr int hf = he + plane_size;
inline constexpr int hg = hf + plane_size;
inline constexpr int hh = hg + plane_size;
inline constexpr int hi = hh + plane_size;
inline constexpr int hj = hi + plane_size;
inline constexpr int hk = hj + plane_size;
inline constexpr int hl = hk + plane_size;
inline constexpr int hm = hl + plane_size;
inline constexpr int qa = hm + plane_size;
inline constexpr int qb = qa + 64 * 64;
inline constexpr int qc = qb + 64 * 64;
inline constexpr int ca = qc + 64 * 64;
inline constexpr int cb = ca + 1010;
inline constexpr int cc = cb + 1010;
inline constexpr int sc = cc + 1010;
// 54109 + 40 = 54149 doubles. The assertion below does not cover this last length, so a change to
// it compiles unnoticed.
inline constexpr int run_length = sc + 40;

// Two checkpoints on the chain of offsets. Before quad come 16 vectors (16016), the cells (2048),
// 13 short arrays (1313) and two arrays of 300, which add up to 19977. A changed length or a
// dropped array stops the build here, but swapping two arrays of equal length does not.
static_assert(quad == 19977 && sc == 54109);
}  // namespace offset

// Only run is subject to the layout rule above. The integer tables and the saved copies are
// separate members, and no index into run may reach them.
struct WorkArea {
  double run[offset::run_length];
  std::int32_t ja[96];
  std::int32_t jb[96];
  std::int32_t jc[1001];
  std::int32_t jd[1001];
  // The search table's last sentinel sits at 4 * span16 - 1, so span16 can be at most 75 for it to
  // fit.
  std::int32_t je[301];
  // Copies taken by `init`, put back between passes.
  double vd_saved[1001];
  double vc_saved[1001];
  double ma_saved[101 * 25];
  double quad_saved[512 * 4];
  double qc_saved[64 * 64];
  // One longer than the cells, so a full copy also covers wa[0]; shortening it to 2048 would lose
  // that element.
  double cells_saved[2049];  // the cells and the position after them
  double wc_saved[101];
  // Each of these copies holds a whole plane, all seven rows.
  double hh_saved[offset::plane_size];
  double hk_saved[offset::plane_size];
  double hl_saved[offset::plane_size];
  double hm_saved[offset::plane_size];
  double he_saved[offset::plane_size];
  double sc35_saved;
  double vo0_saved;
};

inline constexpr int part_count = 3;
// Tables are indexed by the kernel number itself, without subtracting one.
inline constexpr int table_size = 25;  // kernels 1 ... 24, entry 0 unused

// Result tables are indexed [part][kernel], with the part from 0 to 2. The scalars describe the
// current state and are overwritten as the run moves on, so a value needed later has to go into a
// table.
struct RunControl {
  int span;
  int loop;
  int multiplier;
  double flops_per_iteration;
  double checksum[part_count][table_size];
  int accuracy[part_count][table_size];
  double seconds[part_count][table_size];
  double rate[part_count][table_size];
  double flops[part_count][table_size];
  // No part index: one count per kernel serves all three parts.
  int flops_count[table_size];
  int passes[part_count][table_size];
  int spans[part_count][table_size];
  double start_time;
  double end_time;
  double overhead;
  int iteration;
  int pass;
  int report;
  int repeats[part_count][table_size];
  int search_steps;
  int search_tests;
  int search_group;
  int search_value;
  // Functions such as iqranf take no argument, so this has to be set before they are called.
  int part;
  // Places the search table's sentinels: with h as its value, je[2h] holds h and je[4h - 1] holds
  // 2h.
  int span16;
  double expected;
  int min_index;
};

// The views below are constant addresses into this object, so it must keep static storage and its
// single definition.
extern WorkArea as1;
extern RunControl as2;

// Named views into the run. A 2-D array [a][b] is addressed flat as
// array[a * row_length + b]; the row lengths are below.
inline constexpr double* va = as1.run + offset::va;
// The pointer is constant, the doubles behind it are not: writing vb[0] changes as1.run[1001], and
// a fill of the whole run overwrites every view.
inline constexpr double* vb = as1.run + offset::vb;
inline constexpr double* vc = as1.run + offset::vc;
inline constexpr double* vd = as1.run + offset::vd;
inline constexpr double* ve = as1.run + offset::ve;
inline constexpr double* vf = as1.run + offset::vf;
inline constexpr double* vg = as1.run + offset::vg;
inline constexpr double* dx1 = as1.run + offset::dx1;
inline constexpr double* dx2 = as1.run + offset::dx2;
inline constexpr double* dx3 = as1.run + offset::dx3;
inline constexpr double* vh = as1.run + offset::vh;
inline constexpr double* vi = as1.run + offset::vi;
inline constexpr double* vj = as1.run + offset::vj;
inline constexpr double* vk = as1.run + offset::vk;
inline constexpr double* vl = as1.run + offset::vl;
inline constexpr double* vm = as1.run + offset::vm;
inline constexpr double* vn = as1.run + offset::vn;
inline constexpr double* vo = as1.run + offset::vo;
inline constexpr double* vp = as1.run + offset::vp;
inline constexpr double* cells = as1.run + offset::cells;
inline constexpr double* wa = as1.run + offset::wa;
inline constexpr double* wb = as1.run + offset::wb;
inline constexpr double* wc = as1.run + offset::wc;
inline constexpr double* wd = as1.run + offset::wd;
inline constexpr double* we = as1.run + offset::we;
inline constexpr double* wf = as1.run + offset::wf;
inline constexpr double* wg = as1.run + offset::wg;
inline constexpr double* wh = as1.run + offset::wh;
inline constexpr double* ta = as1.run + offset::ta;
inline constexpr double* tb = as1.run + offset::tb;
inline constexpr double* wi = as1.run + offset::wi;
inline constexpr double* wj = as1.run + offset::wj;
// Row 3, column 2 is quad[3 * 4 + 2], which is quad[14].
inline constexpr double* quad = as1.run + offset::quad;  // [512][4]
inline constexpr double* ma = as1.run + offset::ma;      // [101][25]
inline constexpr double* mb = as1.run + offset::mb;      // [101][25]
inline constexpr double* mc = as1.run + offset::mc;      // [25][101]
inline constexpr double* ha = as1.run + offset::ha;      // planes [7][101]
inline constexpr double* hb = as1.run + offset::hb;
inline constexpr double* hc = as1.run + offset::hc;
inline constexpr double* hd = as1.run + offset::hd;
inline constexpr double* he = as1.run + offset::he;
inline constexpr double* hf = as1.run + offset::hf;
inline constexpr double* hg = as1.run + offset::hg;
inline constexpr double* hh = as1.run + offset::hh;
inline constexpr double* hi = as1.run + offset::hi;
inline constexpr double* hj = as1.run + offset::hj;
inline constexpr double* hk = as1.run + offset::hk;
inline constexpr double* hl = as1.run + offset::hl;
inline constexpr double* hm = as1.run + offset::hm;
inline constexpr double* qa = as1.run + offset::qa;  // [64][64]
inline constexpr double* qb = as1.run + offset::qb;
inline constexpr double* qc = as1.run + offset::qc;
inline constexpr double* ca = as1.run + offset::ca;  // [2][101][5]
inline constexpr double* cb = as1.run + offset::cb;
inline constexpr double* cc = as1.run + offset::cc;
inline constexpr double* sc = as1.run + offset::sc;

inline constexpr int quad_row = 4;
// Not valid for mc: element [2][3] is at 53 in ma but at 205 in mc.
inline constexpr int matrix_row = 25;  // ma, mb
inline constexpr int mc_row = 101;
// The last element, [6][100], is at 6 * 101 + 100 = 706.
inline constexpr int plane_row = 101;   // ha ... hm
inline constexpr int square_row = 64;   // qa, qb, qc
// One plane is 101 rows of 5. Element [1][2][3] is at 505 + 10 + 3 = 518, and the last one,
// [1][100][4], at 1009.
inline constexpr int cube_plane = 505;  // ca, cb, cc: [p][x][y] at 505p + 5x + y
inline constexpr int cube_row = 5;
