#include "raytrace.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "program_output.h"

using namespace raytrace;

namespace {

using Colour = std::array<int, 3>;

Colour trace(int x0, int y0, int z0, int dx, int dy, int dz, int depth, int excluded) {
  n(x0, y0, z0, dx, dy, dz, depth, excluded);
  return {Q, T, U};
}

Colour pixel(const std::string& image, int x, int y) {
  const std::size_t at = 15 + 3 * (static_cast<std::size_t>(y) * 320 + x);
  return {static_cast<unsigned char>(image[at]), static_cast<unsigned char>(image[at + 1]),
          static_cast<unsigned char>(image[at + 2])};
}

// Restores the parameters a test changes.
struct RaytraceTest : ::testing::Test {
  void TearDown() override { O = 255; }
};

}  // namespace

TEST_F(RaytraceTest, SquareRootIsFloorOfRoot) {
  for (int value : {0, 1, 2, 3, 4, 15, 16, 17, 1295, 1296, 1680000, 6718464, (1 << 30) - 1}) {
    H(value);
    const int root = static_cast<int>(std::floor(std::sqrt(static_cast<double>(value))));
    EXPECT_EQ(E, root) << value;
  }
}

TEST_F(RaytraceTest, ImageHasHeaderSizeAndBackgroundRows) {
  const std::string image = program_output(RAYTRACE_BINARY, 1 << 20);
  ASSERT_EQ(image.size(), 192015u);
  EXPECT_EQ(image.substr(0, 15), "P6\n320 200\n255\n");
  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(pixel(image, x, 0), (Colour{5, 105, 155})) << "top row, column " << x;
    EXPECT_EQ(pixel(image, x, 199), (Colour{104, 56, 27})) << "bottom row, column " << x;
  }
}

TEST_F(RaytraceTest, ProgramFailsWhenTheImageCannotBeWritten) {
  const FullDiskRun run = run_onto_full_disk(RAYTRACE_BINARY);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "raytrace: cannot write standard output: No space left on device\n");
}

TEST_F(RaytraceTest, PrimaryMissTakesTheRowBackground) {
  // Column 19 units to the right is clear of the scene.
  const int x0 = 19 * M, y0 = K * M;
  for (int z0 : {-21, -1, 0, 5}) {
    EXPECT_EQ(trace(x0, y0, z0, 0, M, 0, P, -1), (Colour{255, 255, 255})) << z0;
  }
  EXPECT_EQ(trace(x0, y0, 8 * M, 0, M, 0, P, -1), (Colour{5, 105, 155}));
}

TEST_F(RaytraceTest, ExhaustedDepthTakesHalvedBackgroundEvenOnAHit) {
  F(0);
  const int x0 = E * M, z0 = C * M;
  q(0, x0, K * M, z0, 0, M, 0);
  ASSERT_GT(p, 0) << "the ray must point at sphere 0";
  EXPECT_EQ(trace(x0, K * M, z0, 0, M, 0, 0, -1), (Colour{127, 127, 127}));
}

TEST_F(RaytraceTest, RayLeavingASphereNeverHitsIt) {
  F(0);
  const int x0 = E * M, y0 = (S - 2) * M, z0 = C * M;  // front pole of sphere 0
  q(0, x0, y0, z0, 0, M, 0);
  ASSERT_GT(p, 0) << "without the exclusion the ray would meet the far side";
  // Nothing lies behind sphere 0, so the excluded ray sees the halved horizon.
  EXPECT_EQ(trace(x0, y0, z0, 0, M, 0, 1, 0), (Colour{127, 127, 127}));
  EXPECT_NE(trace(x0, y0, z0, 0, M, 0, 1, -1), (Colour{127, 127, 127}));
}

// Hits worked out by hand. Head on, a primary ray meets a sphere at its front
// pole: the surface vector is (0, -2M, 0), so the light term is 4M/3 and the
// diffuse term (864 * 864 * 200) / M^2 = 88; the mirrored ray runs straight
// back with dz = 0 and sees the horizon, 255, halved to 127; each channel is
// 127 / 2, plus 88 on the channels of the sphere's colour class.
TEST_F(RaytraceTest, HeadOnHitIsLitOnItsColourChannelsOverHalfTheMirroredBackground) {
  for (int i = 0; i < sphere_count; ++i) {
    F(i);
    const bool white = i <= last_white;
    const auto lit = [&](bool in_class) { return white || in_class ? 151 : 63; };
    const Colour expected = {lit(i > last_white && i <= last_red), lit(i > last_red && i <= last_green),
                             lit(i > last_green)};
    EXPECT_EQ(trace(E * M, K * M, C * M, 0, M, 0, P, -1), expected) << "sphere " << i;
  }
}

// One unit beside the centre of red sphere 22: the hit is at distance
// 10M - floor(sqrt(3M * M)) = 10716, one unit off the axis.
TEST_F(RaytraceTest, OffCentreHitTakesTheLightAndTheReflectionOfItsNormal) {
  F(22);
  const int cx = E * M, cz = C * M;
  // Surface (-M, -2244, 0): light (2M + 2 * 2244) / 3 = 2360, diffuse 165; the
  // mirrored ray has dz = 0 and sees the halved horizon, 127.
  EXPECT_EQ(trace(cx - M, K * M, cz, 0, M, 0, P, -1), (Colour{63 + 165, 63, 63}));
  // Surface (0, -2244, -M): light 1064, diffuse 33; the mirrored ray has
  // dz = -1122 and sees the ground, (153, 106, 65), halved to (76, 53, 32).
  EXPECT_EQ(trace(cx, K * M, cz - M, 0, M, 0, P, -1), (Colour{38 + 33, 26, 16}));
}

TEST_F(RaytraceTest, ChannelsAreClampedToTheColourRange) {
  // A steep reflected ray into the ground would go far below 0.
  EXPECT_EQ(trace(0, K * M, 0, 0, 0, -3 * M, 1, -1), (Colour{0, 0, 0}));
  // Lit spheres go above a lowered maximum, which then caps them.
  O = 100;
  int capped = 0;
  for (int x = 0; x < 320; x += 4) {
    for (int y = 0; y < 200; y += 4) {
      R = G = B = 0;
      t(x, y, 0, 0);
      for (int channel : {R, G, B}) {
        EXPECT_LE(channel, 100);
        capped += channel == 100;
      }
    }
  }
  EXPECT_GT(capped, 0);
}

TEST_F(RaytraceTest, SceneKeepsEveryVectorSquareWithin32Bits) {
  // Ray origins: the view plane and points on the spheres' surfaces.
  for (int i = 0; i < sphere_count; ++i) {
    F(i);
    const int cx = E, cy = S, cz = C;
    EXPECT_LT(std::abs(cx - J) + 20, 35) << "sphere " << i;
    EXPECT_LT(std::max(std::abs(cz - (L + 15)), std::abs(cz - (L - 15))), 35) << i;
    for (int k = 0; k < sphere_count; ++k) {
      F(k);
      const double apart = std::hypot(cx - E, cy - S, cz - C);
      EXPECT_LT(apart + 2, 35) << "spheres " << i << " and " << k;
    }
  }
}
