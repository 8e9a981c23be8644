#include "asciiballs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "program_output.h"

using namespace asciiballs;

namespace {

constexpr std::size_t frame_bytes = 1945;

struct AsciiballsTest : ::testing::Test {
  Frame frame{};
  void SetUp() override {
    f = 1;
    i = 33;
    std::fill(std::begin(x), std::end(x), 0.0f);
    std::fill(std::begin(y), std::end(y), 0.0f);
    std::fill(std::begin(z), std::end(z), 0.0f);
    std::fill(std::begin(r), std::end(r), 0.0f);
    setup(frame);
  }
};

}  // namespace

TEST_F(AsciiballsTest, SetUpDrawsTheFirstBallsAtEvenDepths) {
  EXPECT_EQ(l, 38880);
  EXPECT_EQ(x[0], -32401.0f);
  EXPECT_EQ(y[0], -5012.0f);
  EXPECT_EQ(r[0], 3223.0f);
  EXPECT_EQ(x[4], 3005.0f);
  EXPECT_EQ(y[4], -6110.0f);
  EXPECT_EQ(r[4], 1607.0f);
  for (int k = 0; k < ball_count; ++k) EXPECT_EQ(z[k], 12960.0f * (k + 1)) << k;
}

TEST_F(AsciiballsTest, BallPassingTheEyeIsReplacedFarAway) {
  for (int step = 0; step < 14; ++step) move();
  EXPECT_EQ(z[0], -648.0f);
  const float old_x = x[0];
  move();
  EXPECT_EQ(z[0], 76788.0f);
  EXPECT_NE(x[0], old_x);
}

namespace {

constexpr const char* shade_characters = ".:-=+*#@";  // levels 0 to 7

struct Ball {
  float x, y, z, r;
};

void place(const Ball (&balls)[ball_count]) {
  for (int n = 0; n < ball_count; ++n) {
    x[n] = balls[n].x;
    y[n] = balls[n].y;
    z[n] = balls[n].z;
    r[n] = balls[n].r;
  }
}

// Shade level of the ray through cell `cell` meeting a ball, from the
// geometry: with h the distance of the ball's centre from the ray and D the
// squared length of the ray direction, 8 * sqrt(1 - h^2 / r^2) / sqrt(D);
// negative when the ray misses.
double exact_level(int cell, const Ball& ball) {
  const double u = (cell % row_bytes) / 40.0 - 1, v = cell / 1944.0 - 0.5;
  const double length2 = u * u + v * v + 1;
  const double along = u * ball.x + v * ball.y + ball.z;
  const double h2 = ball.x * ball.x + ball.y * ball.y + ball.z * ball.z - along * along / length2;
  if (h2 >= ball.r * ball.r) return -1;
  return 8 * std::sqrt(1 - h2 / (ball.r * ball.r)) / std::sqrt(length2);
}

}  // namespace

// Ball 0 lies behind ball 3 but is drawn over it: the lower index wins.
// Balls 1, 2 and 4 are far off to the side.
TEST_F(AsciiballsTest, RenderShadesEachCellByTheLowestBallItMeets) {
  const Ball balls[ball_count] = {
      {0, 0, 3000, 600}, {1e5f, 0, 1, 1}, {1e5f, 0, 1, 1}, {0, 0, 1000, 400}, {1e5f, 0, 1, 1}};
  place(balls);
  render(frame);
  int checked = 0, background = 0;
  for (int cell = 33; cell <= screen_bytes; ++cell) {
    const char stored = frame.buffer[cell + 3];
    if ((cell + 1) % row_bytes == 0) {
      EXPECT_EQ(stored, stored_line_end) << cell;
      continue;
    }
    double level = exact_level(cell, balls[0]);
    if (level < 0) level = exact_level(cell, balls[3]);
    if (level < 0) {
      EXPECT_EQ(stored, stored_background) << cell;
      ++background;
      continue;
    }
    // The Newton root is within half a percent: skip cells near a step.
    const double step = level - std::floor(level);
    if (step < 0.05 || step > 0.95) continue;
    EXPECT_EQ(stored, shade_characters[static_cast<int>(level)] + stored_offset)
        << "cell " << cell << ", exact level " << level;
    ++checked;
  }
  EXPECT_GT(checked, 500);
  EXPECT_GT(background, 1000);
}

// The ray of cell 1012 (u = 0) through a ball's centre: the exact level is
// 8 / sqrt(D), just below 8, and the Newton root, which stops up to 1% above
// the square, lifts it to 8. That selects the table's terminating zero,
// which prints as the byte 251.
TEST_F(AsciiballsTest, RayThroughTheCentreCanReachTheTerminatingZero) {
  const int cell = 1012;
  const float v = static_cast<float>(cell / 1944.0 - 0.5);
  const Ball far = {1e5f, 0, 1, 1};
  place({{0, v * 1000, 1000, 300}, far, far, far, far});
  render(frame);
  EXPECT_EQ(frame.buffer[cell + 3], 0);
  ::testing::internal::CaptureStdout();
  print(frame);
  std::fflush(stdout);
  const std::string shown = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(shown.size(), frame_bytes);
  EXPECT_EQ(static_cast<unsigned char>(shown[1 + cell + 3]), 251);
}

TEST_F(AsciiballsTest, FramesHaveTheScreenLayout) {
  const std::string out = program_output(ASCIIBALLS_BINARY, 3 * frame_bytes);
  ASSERT_EQ(out.size(), 3 * frame_bytes);
  for (std::size_t start = 0; start < out.size(); start += frame_bytes) {
    const std::string shown = out.substr(start, frame_bytes);
    EXPECT_EQ(shown[0], '\n');
    EXPECT_EQ(shown.substr(1, banner_length), "five shaded balls racing toward you!");
    std::string line_ends;
    for (std::size_t k = 1; k < shown.size(); ++k)
      if (shown[k] == '\n') line_ends += std::to_string(k - 1) + " ";
    std::string expected;
    for (int row = 1; row <= 23; ++row) expected += std::to_string(row * row_bytes + 2) + " ";
    EXPECT_EQ(line_ends, expected);
  }
}

TEST_F(AsciiballsTest, TwoRunsPrintTheSameFrames) {
  const std::string first = program_output(ASCIIBALLS_BINARY, 20 * frame_bytes);
  ASSERT_EQ(first.size(), 20 * frame_bytes);
  EXPECT_EQ(first, program_output(ASCIIBALLS_BINARY, 20 * frame_bytes));
  EXPECT_NE(first.substr(0, frame_bytes), first.substr(19 * frame_bytes, frame_bytes));
}
