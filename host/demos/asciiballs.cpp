#include "asciiballs.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace asciiballs {

int f = 1;
float s = 1944;
int l;
int i = 33;
float x[ball_count], y[ball_count], z[ball_count], r[ball_count];

namespace {

template <std::size_t N>
constexpr std::array<char, N> raised(std::string_view text) {
  std::array<char, N> stored{};
  for (std::size_t k = 0; k < text.size(); ++k) stored[k] = static_cast<char>(text[k] + stored_offset);
  return stored;
}

constexpr std::string_view banner_text = "five shaded balls racing toward you!";
static_assert(banner_text.size() == banner_length);
constexpr auto banner = raised<banner_length>(banner_text);

// Shade levels 0 (the ray grazes the ball) to 7 (it meets it squarely); a
// level of 8 reaches the terminating zero.
constexpr auto shades = raised<9>(".:-=+*#@");

int cell_used(int cell) { return (cell + 1) % row_bytes == 0 ? cell + 1 : cell; }

// Newton's method for the root of w, rounded to single precision each step.
float newton_root(double w) {
  float root = static_cast<float>(w);
  auto close_enough = [&] {
    const double square = static_cast<double>(root) * root;
    return square >= 0.99 * w && square <= 1.01 * w;
  };
  while (!close_enough())
    root = static_cast<float>(root - (static_cast<double>(root) * root - w) / (2.0 * root));
  return root;
}

// Shades cell `cell` by the balls from the last to the first; a lower ball
// drawn later covers the higher ones.
void shade(char* buffer, int cell) {
  const float down = static_cast<float>(cell / static_cast<double>(s) - 0.5);
  const float across = static_cast<float>((cell % row_bytes) / 40.0 - 1);
  const float length2 =
      static_cast<float>(static_cast<double>(down) * down + 1 + static_cast<double>(across) * across);
  buffer[cell + 3] = stored_background;
  for (int n = ball_count - 1; n >= 0; --n) {
    const double along = static_cast<double>(across) * x[n] + static_cast<double>(down) * y[n] + z[n];
    const double centre2 = static_cast<double>(x[n]) * x[n] - static_cast<double>(r[n]) * r[n] +
                           static_cast<double>(y[n]) * y[n] + static_cast<double>(z[n]) * z[n];
    const double discriminant = along * along - length2 * centre2;
    // A ball of radius 0 is never met; rounding must not make it divide by 0.
    if (discriminant > 0 && r[n] != 0) {
      const float root = newton_root(discriminant);
      const int level = static_cast<int>(8.0 * root / length2 / r[n]);
      buffer[cell + 3] = shades[level];
    }
  }
}

}  // namespace

int g() {
  f = (f * 6478 + 1) % 65346;
  return f;
}

int m() {
  x[i] = static_cast<float>(g() - l);
  y[i] = static_cast<float>((g() - l) / 4);
  const int radius = g() >> 4;
  r[i] = static_cast<float>(radius);
  return radius;
}

void setup(Frame& frame) {
  frame.lead = stored_line_end;
  for (int k = 0; k < buffer_bytes; ++k) frame.buffer[k] = k < banner_length ? banner[k] : 0;
  l = static_cast<int>(s * 20);
  for (i = 33; i < s; ++i) frame.buffer[i + 3] = stored_line_end;
  for (int k = 0; k < ball_count; ++k) {
    i = k;
    const int radius = m();
    z[k] = (k > 0 ? z[k - 1] : 0) + static_cast<float>(l / 3 + (radius == 0 ? 1 : 0));
  }
}

void render(Frame& frame) {
  for (int cell = 33; cell < s;) {
    const int used = cell_used(cell);
    shade(frame.buffer, used);
    cell = used + 1;
  }
}

void move() {
  for (int k = ball_count - 1; k >= 0; --k) {
    if (z[k] < 0) {
      i = k;
      const int radius = m();
      z[k] = static_cast<float>(2 * l + (radius == 0 ? 1 : 0));
    }
    z[k] -= s / 2;
  }
}

void print(const Frame& frame) {
  std::putchar(static_cast<char>(frame.lead - stored_offset));
  for (int k = 0; k < screen_bytes; ++k) std::putchar(static_cast<char>(frame.buffer[k] - stored_offset));
}

}  // namespace asciiballs
