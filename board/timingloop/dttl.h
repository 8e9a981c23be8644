// Data-transition tracking loop (DTTL) symbol-synchroniser simulation.
#ifndef TIMINGLOOP_DTTL_H
#define TIMINGLOOP_DTTL_H

#include <stdint.h>

extern int32_t seed;  // seed word of the random module
extern int L;         // samples per symbol
extern double Pt;     // transition density
extern double sigma;  // noise deviation per sample
extern int delay;     // zero samples before the received signal

// v + 0.5, truncated toward zero.
int drint(double v);

// Received sample number idx (absolute index, >= 0), generated lazily one
// symbol at a time into a circular buffer.
double rec(int idx);

#endif
