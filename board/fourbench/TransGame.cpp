/*
 * Remembers search scores in a fixed array of two-slot entries. A probe hashes the current board
 * into the globals htindex and lock; a caller that searches deeper before storing must copy both
 * first, because later probes overwrite them. The table has to be allocated before it is emptied,
 * probed or filled.
 */
#include "TransGame.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const char scorechars[] = "#-<=>+";

hashentry* ht;
unsigned int htindex;
unsigned int lock;
uint64 posed;

void trans_init() {
  ht = static_cast<hashentry*>(calloc(TABLE_ENTRIES, sizeof(hashentry)));
  if (ht == nullptr) {
    printf("Failed to allocate %lu bytes\n", static_cast<unsigned long>(TABLE_ENTRIES * sizeof(hashentry)));
    exit(0);
  }
}

void emptyTT() {
  memset(ht, 0, TABLE_ENTRIES * sizeof(hashentry));
  posed = 0;
}

// Below MIRROR_PLIES a position and its mirror image share the smaller of
// their two codes; reversing the 5-bit column groups mirrors the code.
void hash() {
  uint64 htmp = positioncode();
  if (nplies < MIRROR_PLIES) {
    uint64 htemp = htmp;
    uint64 htemp2 = 0;
    // Each group holds at least its column's marker bit, so this runs five rounds even for empty
    // columns and the reversed groups stay aligned.
    do {
      htemp2 = (htemp2 << COLUMN_BITS) | (htemp & COLUMN_MASK);
      htemp >>= COLUMN_BITS;
    } while (htemp != 0);
    if (htemp2 < htmp) htmp = htemp2;
  }
  // Codes with equal locks differ only in their low five bits, which range from 1 to 31, so the
  // remainder by 31 separates them.
  lock = static_cast<unsigned int>(htmp >> (POSITION_BITS - LOCK_BITS));
  htindex = static_cast<unsigned int>(htmp % TABLE_ENTRIES);
}

int transpose() {
  hash();
  const hashentry& he = ht[htindex];
  if (he.biglock == lock) return he.bigscore;
  if (he.newlock == lock) return he.newscore;
  return SCORE_UNKNOWN;
}

void transtore(int x, unsigned int lock, int score, int work) {
  posed++;
  hashentry& he = ht[x];
  // A position already in the big slot is refreshed there even by smaller work. A displaced big
  // result is dropped, not moved to the new slot.
  if (he.biglock == lock || work >= static_cast<int>(he.bigwork)) {
    he.biglock = lock;
    he.bigscore = score;
    he.bigwork = work;
  } else {
    he.newlock = lock;
    he.newscore = score;
  }
}

void htstat() {
  int count[8] = {};
  for (int i = 0; i < TABLE_ENTRIES; i++) {
    const hashentry& he = ht[i];
    // Lock 0 means an unused slot; the marker bits of the upper columns keep real locks non-zero.
    if (he.biglock != 0) count[he.bigscore]++;
    if (he.newlock != 0) count[he.newscore]++;
  }
  int total = 0;
  for (int s = SCORE_LOSS; s <= SCORE_WIN; s++) total += count[s];
  if (total <= 0) return;
  double t = total;
  printf("- %5.3f  < %5.3f  = %5.3f  > %5.3f  + %5.3f\n", count[SCORE_LOSS] / t, count[SCORE_DRAWLOSS] / t,
         count[SCORE_DRAW] / t, count[SCORE_DRAWWIN] / t, count[SCORE_WIN] / t);
}
