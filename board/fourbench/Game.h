// Board model of the 5 x 4 Connect-Four solver: one bitboard per player,
// column heights and the move history. The operations are inline because the
// search runs them at every node.
#ifndef FOURBENCH_GAME_H
#define FOURBENCH_GAME_H

#include <stdint.h>

typedef uint64_t uint64;
typedef uint64 bitboard;

constexpr int BOARD_WIDTH = 5;
constexpr int BOARD_HEIGHT = 4;
constexpr int COLUMN_BITS = BOARD_HEIGHT + 1;  // the cells plus a guard bit above them
constexpr int BOARD_CELLS = BOARD_WIDTH * BOARD_HEIGHT;
constexpr int POSITION_BITS = COLUMN_BITS * BOARD_WIDTH;

constexpr bitboard BOTTOM_ROW_MASK = 0x108421;
constexpr bitboard TOP_ROW_MASK = BOTTOM_ROW_MASK << BOARD_HEIGHT;
constexpr bitboard COLUMN_MASK = (bitboard(1) << COLUMN_BITS) - 1;

extern bitboard color[2];                // color[0]: stones of the first player
extern int moves[BOARD_CELLS];           // column played at each ply
extern int nplies;                       // plies played; nplies & 1 is the side to move
extern signed char height[BOARD_WIDTH];  // bit index of each column's lowest free cell

void reset();
void printMoves();

inline int min(int a, int b) { return a < b ? a : b; }
inline int max(int a, int b) { return a > b ? a : b; }

// Unique code of the position: the occupied cells plus one marker bit above
// each column's top stone, plus the stones of the player to move.
inline bitboard positioncode() { return color[nplies & 1] + color[0] + color[1] + BOTTOM_ROW_MASK; }

inline int islegal(bitboard newboard) { return (newboard & TOP_ROW_MASK) == 0; }

inline int isplayable(int col) { return islegal(color[nplies & 1] | (bitboard(1) << height[col])); }

// Non-zero exactly when newboard holds four in a row. The empty guard bits
// keep vertical and diagonal lines from wrapping into the next column.
inline bitboard haswon(bitboard newboard) {
  bitboard y = newboard & (newboard >> BOARD_HEIGHT);
  bitboard diag1 = y & (y >> 2 * BOARD_HEIGHT);
  y = newboard & (newboard >> COLUMN_BITS);
  bitboard hori = y & (y >> 2 * COLUMN_BITS);
  y = newboard & (newboard >> (COLUMN_BITS + 1));
  bitboard diag2 = y & (y >> 2 * (COLUMN_BITS + 1));
  y = newboard & (newboard >> 1);
  bitboard vert = y & (y >> 2);
  return diag1 | hori | diag2 | vert;
}

inline int islegalhaswon(bitboard newboard) { return islegal(newboard) && haswon(newboard) != 0; }

// No legality test: the caller guarantees that column n is not full.
inline void makemove(int n) {
  color[nplies & 1] ^= bitboard(1) << height[n]++;
  moves[nplies++] = n;
}

inline void backmove() {
  int n = moves[--nplies];
  color[nplies & 1] ^= bitboard(1) << --height[n];
}

#endif
