#include "Game.h"

#include <stdio.h>

bitboard color[2];
int moves[BOARD_CELLS];
int nplies;
signed char height[BOARD_WIDTH];

void reset() {
  nplies = 0;
  color[0] = color[1] = 0;
  for (int c = 0; c < BOARD_WIDTH; c++) height[c] = static_cast<signed char>(COLUMN_BITS * c);
}

// The game so far as a string of column digits 1-5, without a line end.
void printMoves() {
  for (int i = 0; i < nplies; i++) printf("%d", moves[i] + 1);
}
