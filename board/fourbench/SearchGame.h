// Exact alpha-beta solver over the 1-5 score scale with threat detection,
// forced-move extension, the transposition table and history move ordering,
// and the benchmark driver that solves a list of positions.
#ifndef FOURBENCH_SEARCHGAME_H
#define FOURBENCH_SEARCHGAME_H

#include "TransGame.h"

constexpr int REPORT_DEPTH = 2;  // plies below the root that print progress lines
constexpr int BOOK_DEPTH = 0;

extern unsigned long nodes;  // calls of ab in the current solve
extern unsigned long msecs;  // milliseconds of the current solve, plus 1
extern int bookply;
extern int reportply;
extern int history[2][POSITION_BITS];

// The positions the benchmark solves: one line of column digits each.
extern const char builtin_input[];

void inithistory();
int ab(int alpha, int beta);
int solve();
unsigned long millisecs();

// Solves every position of input (lines of column digits 1-5; other
// characters are skipped, a NUL ends the run) and prints the report.
// Returns 0 when the input is used up.
int runbench(const char* input);

#endif
