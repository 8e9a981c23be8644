/*
 * Checks the bitboard model on hand-built stone patterns and on short games. Patterns go straight
 * to the win and legality tests, while games are played through the global board, which each such
 * test resets first. Expected values follow from the layout of five bits per column, the fifth
 * being the guard bit.
 */
#include "Game.h"

#include "helpers.h"

namespace {

// Column and row count from 0; row BOARD_HEIGHT addresses the guard bit.
bitboard cell(int column, int row) { return bitboard(1) << (COLUMN_BITS * column + row); }

TEST(Game, EmptyBoard) {
  reset();
  EXPECT_EQ(haswon(color[0]), 0u);
  EXPECT_EQ(haswon(color[1]), 0u);
  for (int c = 0; c < BOARD_WIDTH; c++) EXPECT_TRUE(isplayable(c)) << "column " << c;
  // With no stones only the five marker bits remain, one at the bottom of each column.
  EXPECT_EQ(positioncode(), 0x108421u);
}

// Neighbouring stones lie 1 bit apart vertically, 5 horizontally, 6 rising right and 4 rising
// left; the first four cases cover one stride each.
TEST(Game, FourInARowInEveryDirectionAndNoneAcrossColumns) {
  struct Case {
    const char* name;
    bitboard stones;
    bool won;
  };
  const Case cases[] = {
      {"vertical", cell(2, 0) | cell(2, 1) | cell(2, 2) | cell(2, 3), true},
      {"horizontal", cell(1, 2) | cell(2, 2) | cell(3, 2) | cell(4, 2), true},
      {"rising right", cell(0, 0) | cell(1, 1) | cell(2, 2) | cell(3, 3), true},
      {"rising left", cell(1, 3) | cell(2, 2) | cell(3, 1) | cell(4, 0), true},
      {"three high plus next bottom", cell(1, 1) | cell(1, 2) | cell(1, 3) | cell(2, 0), false},
      {"three in a row", cell(0, 1) | cell(1, 1) | cell(2, 1), false},
      {"broken diagonal", cell(0, 0) | cell(1, 1) | cell(3, 3) | cell(4, 3), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(haswon(c.stones) != 0, c.won) << c.name;
    EXPECT_EQ(islegalhaswon(c.stones) != 0, c.won) << c.name;
  }
}

TEST(Game, FullColumnIsWinAndUnplayable) {
  play("3434343");  // four stones of the first player in column 3
  EXPECT_NE(haswon(color[0]), 0u);
  // The eighth ply fills column 4 too. Column 3 now has its height on guard bit 14, which makes a
  // further stone there illegal.
  play("34343434");
  EXPECT_EQ(height[2], COLUMN_BITS * 2 + BOARD_HEIGHT);
  EXPECT_FALSE(isplayable(2));
  EXPECT_TRUE(isplayable(1));
}

TEST(Game, StoneOnGuardBitIsNeverAWin) {
  // The bottom row really holds four in a row, so only the legality test can turn this into no
  // win.
  bitboard four = cell(0, 0) | cell(1, 0) | cell(2, 0) | cell(3, 0);
  EXPECT_EQ(islegalhaswon(four | cell(4, BOARD_HEIGHT)), 0);
  EXPECT_EQ(islegal(four | cell(4, BOARD_HEIGHT)), 0);
}

TEST(Game, MakeThenBackRestoresEverything) {
  play("3142534");
  const bitboard before[2] = {color[0], color[1]};
  const bitboard code = positioncode();
  signed char heights[BOARD_WIDTH];
  // The heights are saved as well, since makemove and backmove change them along with the stones.
  for (int c = 0; c < BOARD_WIDTH; c++) heights[c] = height[c];
  for (int c = 0; c < BOARD_WIDTH; c++) {
    if (!isplayable(c)) continue;
    makemove(c);
    EXPECT_NE(positioncode(), code);
    backmove();
    EXPECT_EQ(nplies, 7);
    EXPECT_EQ(color[0], before[0]);
    EXPECT_EQ(color[1], before[1]);
    EXPECT_EQ(positioncode(), code);
    for (int k = 0; k < BOARD_WIDTH; k++) EXPECT_EQ(height[k], heights[k]);
  }
}

TEST(Game, PrintMovesAsColumnDigits) {
  reset();
  EXPECT_EQ(captured(printMoves), "");
  // makemove takes columns from 0, while the output counts from 1: 3, 4, 0, 3 prints as 4514.
  for (int column : {3, 4, 0, 3}) makemove(column);
  EXPECT_EQ(captured(printMoves), "4514");
}

}  // namespace
