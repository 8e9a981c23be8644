// Transposition table: 31 entries of two slots each, keyed by the position
// code with left-right mirror images folded together in the opening.
#ifndef FOURBENCH_TRANSGAME_H
#define FOURBENCH_TRANSGAME_H

#include "Game.h"

constexpr int SCORE_UNKNOWN = 0;
constexpr int SCORE_LOSS = 1;
constexpr int SCORE_DRAWLOSS = 2;  // at most a draw
constexpr int SCORE_DRAW = 3;
constexpr int SCORE_DRAWWIN = 4;  // at least a draw
constexpr int SCORE_WIN = 5;

// One character per score, indexed by the score.
extern const char scorechars[];

constexpr int TABLE_ENTRIES = 31;  // a prime
constexpr int LOCK_BITS = 20;
constexpr int MIRROR_PLIES = 10;  // below this ply mirror images share an entry

// The "big" slot keeps the result of the largest search seen for the entry,
// the "new" slot every result that did not win the big slot.
struct hashentry {
  unsigned biglock : LOCK_BITS;
  unsigned bigwork : 6;
  unsigned : 6;
  unsigned newlock : LOCK_BITS;
  unsigned newscore : 3;
  unsigned bigscore : 3;
  unsigned : 6;
};
static_assert(sizeof(hashentry) == 8, "a table entry must stay 8 bytes");

extern hashentry* ht;
extern unsigned int htindex;  // entry of the position most recently hashed
extern unsigned int lock;     // its lock
extern uint64 posed;          // stores since the table was last emptied

void trans_init();
void emptyTT();
void hash();
int transpose();
void transtore(int x, unsigned int lock, int score, int work);
void htstat();

#endif
