// Random sources of the timing-loop simulation: a shuffled minimal-standard
// uniform generator and the bit and normal deviates built on it.
//
// All generator state is static in this module; the caller owns only the
// seed word and passes its address to every call. A seed word <= 0 (or the
// very first call) (re)builds the shuffle table.
#ifndef TIMINGLOOP_RANDOM_H
#define TIMINGLOOP_RANDOM_H

#include <stdint.h>

// Uniform deviate in the open interval (0, 1).
double ran1(int32_t* idum);

// Fair random bit: 1 if a uniform draw is 0.5 or more, else 0.
int random_bit(int32_t* idum);

// Normal deviate of mean 0 and variance 1 (polar method, pairs cached).
double gaussian(int32_t* idum);

#ifdef TIMINGLOOP_COUNT_DRAWS
// Number of ran1 calls made so far (test builds only).
long ran1_draw_count(void);
#endif

#endif
