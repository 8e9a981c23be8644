/*
 * Checks the table's bit layout, hashing, replacement rule and statistics. Most tests start from
 * an emptied table, then either play a position and probe it, or write to chosen entries directly.
 * Probing leaves the entry index and lock in globals, which the tests read back or pass on to the
 * store.
 */
#include "TransGame.h"

#include <cstdint>
#include <cstring>

#include "SearchGame.h"
#include "helpers.h"

namespace {

class TransGame : public testing::Test {
 protected:
  void SetUp() override {
    if (ht == nullptr) trans_init();
    emptyTT();
  }

  // Probes the position and stores a score for it the way the search does.
  static void storeposition(const std::string& columns, int score, int work) {
    play(columns);
    // The probe must come first, because it sets the htindex and lock used by the store. A failed
    // assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(transpose(), SCORE_UNKNOWN);
    transtore(static_cast<int>(htindex), lock, score, work);
  }

  static int probe(const std::string& columns) {
    play(columns);
    return transpose();
  }
};

TEST_F(TransGame, EntryFieldsLieInTheirDeclaredBits) {
  hashentry he{};
  he.biglock = 0xABCDE;
  he.bigwork = 0x2A;
  he.newlock = 0x12345;
  he.newscore = 5;
  he.bigscore = 3;
  uint32_t words[2];
  static_assert(sizeof words == sizeof he);
  // Copying the bytes shows where the fields really lie: the first word has biglock in bits 0-19
  // and bigwork from 20, the second has newlock in 0-19, newscore from 20 and bigscore from 23.
  memcpy(words, &he, sizeof words);
  EXPECT_EQ(words[0], 0xABCDEu | 0x2Au << 20);
  EXPECT_EQ(words[1], 0x12345u | 5u << 20 | 3u << 23);
}

TEST_F(TransGame, HashFoldsToTheSmallerOfCodeAndMirror) {
  struct Case {
    const char* columns;
    unsigned lock, index;
  };
  // "1" has code 0x108422, "5" 0x208421: each is the other's mirror image.
  const Case cases[] = {{"", 0x8421, 5}, {"1", 0x8421, 6}, {"5", 0x8421, 6}};
  for (const Case& c : cases) {
    play(c.columns);
    hash();
    EXPECT_EQ(lock, c.lock) << '"' << c.columns << '"';
    EXPECT_EQ(htindex, c.index) << '"' << c.columns << '"';
  }
}

TEST_F(TransGame, MirrorImagesShareEntriesOnlyInTheOpening) {
  // Eight plies are below MIRROR_PLIES, so the mirrored game finds the stored score.
  storeposition("11122233", SCORE_DRAWWIN, 3);
  EXPECT_EQ(probe("55544433"), SCORE_DRAWWIN);

  emptyTT();
  // At ten plies folding stops. Since 32 leaves remainder 1 modulo 31, reversing the column groups
  // keeps the index, so both games probe the same entry and only the lock tells them apart.
  storeposition("1112223334", SCORE_WIN, 3);
  EXPECT_EQ(probe("1112223334"), SCORE_WIN);
  EXPECT_EQ(probe("5554443332"), SCORE_UNKNOWN);
}

TEST_F(TransGame, ReplacementPolicy) {
  const unsigned biglock = 0x11111, otherlock = 0x22222;
  struct Case {
    const char* name;
    unsigned lock;
    int work;
    bool replacesbig;
  };
  const Case cases[] = {
      {"smaller work goes to the new slot", otherlock, 5, false},
      {"equal work takes the big slot", otherlock, 7, true},
      {"own lock always takes the big slot", biglock, 2, true},
  };
  for (const Case& c : cases) {
    emptyTT();
    // Each case starts from a big slot holding work 7, so 5 loses, 7 wins the tie, and 2 gets in
    // only through the matching lock.
    transtore(3, biglock, SCORE_WIN, 7);
    transtore(3, c.lock, SCORE_LOSS, c.work);
    const hashentry& he = ht[3];
    EXPECT_EQ(posed, 2u) << c.name;
    if (c.replacesbig) {
      EXPECT_EQ(he.biglock, c.lock) << c.name;
      EXPECT_EQ(he.bigscore, unsigned(SCORE_LOSS)) << c.name;
      EXPECT_EQ(he.bigwork, unsigned(c.work)) << c.name;
      // An empty new slot shows that the old big result was overwritten, not moved down.
      EXPECT_EQ(he.newlock, 0u) << c.name;
    } else {
      EXPECT_EQ(he.biglock, biglock) << c.name;
      EXPECT_EQ(he.bigwork, 7u) << c.name;
      EXPECT_EQ(he.newlock, c.lock) << c.name;
      EXPECT_EQ(he.newscore, unsigned(SCORE_LOSS)) << c.name;
    }
  }
}

TEST_F(TransGame, BigSlotAnswersFirst) {
  play("2");
  hash();
  ht[htindex].biglock = lock;
  ht[htindex].bigscore = SCORE_WIN;
  ht[htindex].newlock = lock;
  ht[htindex].newscore = SCORE_LOSS;
  EXPECT_EQ(transpose(), SCORE_WIN);
  // With the big lock no longer matching, the probe falls through to the new slot.
  ht[htindex].biglock = lock + 1;
  EXPECT_EQ(transpose(), SCORE_LOSS);
}

TEST_F(TransGame, Statistics) {
  EXPECT_EQ(captured(htstat), "");
  for (int x = 0; x < TABLE_ENTRIES; x++) {
    // Work 5 takes the empty big slot and work 1 under another lock goes to the new slot, so all
    // 62 slots count as draws.
    transtore(x, 100 + x, SCORE_DRAW, 5);
    transtore(x, 200 + x, SCORE_DRAW, 1);
  }
  EXPECT_EQ(captured(htstat), "- 0.000  < 0.000  = 1.000  > 0.000  + 0.000\n");
}

TEST(History, InitialWeights) {
  // Rows are columns of the board, listed from the bottom cell up. The centre cell at column 2,
  // row 1 gets 4 + 2 + 0 + 1 + 1 = 8, a corner 4 + 0 - 1 + 0 + 0 = 3.
  const int expected[BOARD_WIDTH][BOARD_HEIGHT] = {
      {3, 4, 4, 3}, {4, 6, 6, 4}, {5, 8, 8, 5}, {4, 6, 6, 4}, {3, 4, 4, 3}};
  inithistory();
  for (int side = 0; side < 2; side++)
    for (int c = 0; c < BOARD_WIDTH; c++)
      for (int r = 0; r < BOARD_HEIGHT; r++)
        EXPECT_EQ(history[side][COLUMN_BITS * c + r], expected[c][r]) << side << " " << c << " " << r;
}

}  // namespace
