#include "asciiballs.h"

#include <gtest/gtest.h>

#include <algorithm>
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
