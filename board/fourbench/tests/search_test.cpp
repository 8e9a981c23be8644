/*
 * Runs the solver and its driver end to end and compares scores, node counts and printed text.
 * Driver tests call runbench, which sets up the table itself; the Search tests call solve
 * directly, so their fixture has to provide an allocated, empty table. Timing is masked out
 * wherever a real search runs and its full report is compared.
 */
#include "SearchGame.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "helpers.h"

namespace {

// A file that cannot be opened yields an empty string, which the caller has to check for.
std::string readfile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Only the milliseconds and the rate differ between runs.
std::string withoutspeed(const std::string& report) {
  // Node counts stay in the comparison: "50 pos / 2 msec = 25.0 Kpos/sec" becomes "50 pos / _ msec
  // = _ Kpos/sec".
  static const std::regex speed(R"((\d+ pos / )\d+ msec = [0-9.]+( Kpos/sec))");
  return std::regex_replace(report, speed, "$1_ msec = _$2");
}

class Search : public testing::Test {
 protected:
  void SetUp() override {
    // The table outlives a single test, so it is allocated once and only cleared afterwards.
    if (ht == nullptr) trans_init();
    emptyTT();
  }
};

TEST(Driver, BuiltInPositionsReport) {
  const std::string expected = readfile(FOURBENCH_GOLDEN);
  ASSERT_FALSE(expected.empty()) << FOURBENCH_GOLDEN;
  std::string report = captured([] { EXPECT_EQ(runbench(builtin_input), 0); });
  EXPECT_EQ(withoutspeed(report), withoutspeed(expected));
}

TEST(Driver, ParsesColumnDigitsAndReportsImmediateResults) {
  // Non-digits and the digits 0 and 6-9 are skipped; a NUL ends the run
  // even in the middle of a line.
  std::string report = captured([] { EXPECT_EQ(runbench("1x2 1-2,1.2|1\n61212127\n34"), 0); });
  // Both positions are decided before the search starts, so the clock is not read and msec stays
  // 1, which allows an exact comparison. The empty table prints no statistics line, and the
  // unfinished "34" is not solved.
  EXPECT_EQ(report,
            "Boardsize = 5x4\n"
            "Using 31 transposition table entries of size 8.\n"
            "\nSolving 7-ply position after 1212121 . . .\n"
            "score = 1 (-)  work = 0\n"
            "0 pos / 1 msec = 0.0 Kpos/sec\n"
            "\nSolving 6-ply position after 121212 . . .\n"
            "score = 5 (+)  work = 0\n"
            "0 pos / 1 msec = 0.0 Kpos/sec\n");
}

TEST_F(Search, LeavesTheBoardAsItFoundIt) {
  play("4541");
  const bitboard code = positioncode();
  int score = 0;
  std::string progress = captured([&] { score = solve(); });
  EXPECT_EQ(score, SCORE_DRAW);
  EXPECT_EQ(nodes, 18384u);
  EXPECT_EQ(nplies, 4);
  EXPECT_EQ(positioncode(), code);
  // A node prints after its children, so the root's line comes last. Searching from size - 2 steps
  // over the final newline to find where that line starts.
  EXPECT_EQ(progress.substr(progress.rfind('\n', progress.size() - 2) + 1), "4541=13\n");
}

TEST_F(Search, ShortcutsWithoutSearch) {
  struct Case {
    const char* name;
    const char* columns;
    int score;
    unsigned long nodes;
  };
  // A node count of 0 means solve answered by itself, 1 that the first ab call returned at once.
  // In "22334" the first player holds the bottom of columns 2 to 4 and threatens both 1 and 5, and
  // one reply cannot block both.
  const Case cases[] = {
      {"last mover has four", "1212121", SCORE_LOSS, 0},
      {"mover completes four", "121212", SCORE_WIN, 0},
      {"two separate threats", "22334", SCORE_LOSS, 1},
      {"eighteen stones", "445425531245322113", SCORE_DRAW, 1},
      {"nineteen stones", "5244523225415411313", SCORE_DRAW, 1},
  };
  for (const Case& c : cases) {
    play(c.columns);
    std::string progress = captured([&] { EXPECT_EQ(solve(), c.score) << c.name; });
    EXPECT_EQ(nodes, c.nodes) << c.name;
    EXPECT_EQ(progress, "") << c.name;
    // These results return before anything is stored, so the table stays empty from case to case.
    EXPECT_EQ(posed, 0u) << c.name;
  }
}

}  // namespace
