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

// End-of-bit sample of symbol i for the clock phase correction theta: the
// scan stops one sample before the last sample ahead of the clock's cycle
// wrap. If the wrap lies between offsets 1 and 2 the previous end-of-bit
// (EOB) stays.
int scan_end_of_bit(int i, double theta, int EOB);

// Timing-error detector output in radians from the previous mid-phase sum
// (scaled) and the two latest decisions, folded into [-pi, pi].
double detector(double old_Q, double I, double old_I);

#endif
