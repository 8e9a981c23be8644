#include "random.h"

#include <math.h>

namespace {

constexpr int32_t multiplier = 16807;
constexpr int32_t modulus = 2147483647;       // 2^31 - 1
constexpr int32_t schrage_quotient = 127773;  // modulus / multiplier
constexpr int32_t schrage_remainder = 2836;   // modulus % multiplier
constexpr int table_size = 32;
constexpr int32_t table_divisor = 1 + (modulus - 1) / table_size;  // 2^26
constexpr double scale = 1.0 / modulus;
constexpr int warm_up_steps = 8;

static_assert(table_divisor == 67108864);

// One step of the multiplicative congruential generator, factorised so that
// no intermediate value leaves signed 32-bit range.
void generator_step(int32_t* s) {
  const int32_t k = *s / schrage_quotient;
  *s = multiplier * (*s - k * schrage_quotient) - schrage_remainder * k;
  if (*s < 0) *s += modulus;
}

int32_t iy = 0;  // 0 until the shuffle table is built
int32_t iv[table_size];

int iset = 0;  // 1 while gset holds the second deviate of a pair
double gset = 0.0;

#ifdef TIMINGLOOP_COUNT_DRAWS
long draws = 0;
#endif

void build_table(int32_t* idum) {
  if (-*idum < 1) *idum = 1;
  else *idum = -*idum;
  for (int j = table_size + warm_up_steps - 1; j >= 0; --j) {
    generator_step(idum);
    if (j < table_size) iv[j] = *idum;
  }
  iy = iv[0];
}

}  // namespace

double ran1(int32_t* idum) {
#ifdef TIMINGLOOP_COUNT_DRAWS
  ++draws;
#endif
  if (*idum <= 0 || iy == 0) build_table(idum);
  generator_step(idum);
  const int j = iy / table_divisor;
  iy = iv[j];
  iv[j] = *idum;
  return iy * scale;
}

int random_bit(int32_t* idum) { return ran1(idum) < 0.5 ? 0 : 1; }

double gaussian(int32_t* idum) {
  if (iset != 0) {
    iset = 0;
    return gset;
  }
  double x, y, w;
  do {
    const double u1 = ran1(idum);
    x = (u1 + u1) - 1.0;
    const double u2 = ran1(idum);
    y = (u2 + u2) - 1.0;
    w = x * x + y * y;
  } while (w >= 1.0 || w == 0.0);
  const double fac = sqrt((log(w) * -2.0) / w);
  gset = x * fac;
  iset = 1;
  return y * fac;
}

#ifdef TIMINGLOOP_COUNT_DRAWS
long ran1_draw_count(void) { return draws; }
#endif
