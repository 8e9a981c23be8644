// Integer matrix multiply, 32 x 32, the product fed back into the next round;
// checked with Freivalds' identity (A B) x = A (B x), exact in 32-bit
// arithmetic.
#include "check.h"

namespace {

constexpr int n = 32;
int32_t a[n][n], b[n][n], c[n][n];

void multiply(int32_t (*out)[n], const int32_t (*x)[n], const int32_t (*y)[n]) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      int32_t sum = 0;
      for (int k = 0; k < n; ++k) sum += x[i][k] * y[k][j];
      out[i][j] = sum;
    }
}

void times_vector(int32_t* out, const int32_t (*m)[n], const int32_t* v) {
  for (int i = 0; i < n; ++i) {
    uint32_t sum = 0;
    for (int k = 0; k < n; ++k) sum += uint32_t(m[i][k]) * uint32_t(v[k]);
    out[i] = int32_t(sum);
  }
}

bool product_checks(BenchRandom& random) {
  int32_t x[n], bx[n], abx[n], cx[n];
  for (int32_t& v : x) v = int32_t(random.next() & 0xffff);
  times_vector(bx, b, x);
  times_vector(abx, a, bx);
  times_vector(cx, c, x);
  for (int i = 0; i < n; ++i)
    if (abx[i] != cx[i]) return false;
  return true;
}

}  // namespace

int main() {
  BenchRandom random{bench_seed()};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      a[i][j] = int32_t(random.next() & 0xff), b[i][j] = int32_t(random.next() & 0xff);
  bool ok = true;
  uint32_t checksum = 0;
  for (uint32_t round = 0; round < BENCH_SIZE; ++round) {
    multiply(c, a, b);
    if (round % 64 == 0) ok = ok && product_checks(random);
    for (int i = 0; i < n; ++i) {
      checksum += uint32_t(c[i][i]);
      // Keep the entries small so that the next round's products stay in range.
      for (int j = 0; j < n; ++j) a[i][j] = (c[i][j] >> 8) & 0xff;
    }
  }
  return bench_finish("matmul", checksum, ok);
}
