// ASCII animation of five shaded balls flying toward the viewer.
// Every byte of the screen buffer is stored 5 above the character it shows.
#pragma once

namespace asciiballs {

constexpr int ball_count = 5;
constexpr int row_bytes = 81;       // 80 cells and a line end
constexpr int screen_bytes = 1944;  // 24 rows of 81 bytes
constexpr int buffer_bytes = 1948;  // the render writes up to 3 bytes past the screen
constexpr int banner_length = 36;
constexpr char stored_offset = 5;
constexpr char stored_background = ' ' + stored_offset;
constexpr char stored_line_end = '\n' + stored_offset;

extern int f;    // random generator state
extern float s;  // screen size in bytes
extern int l;    // offset and depth unit, s * 20
extern int i;    // shared counter: set-up cell, then the ball that m draws
extern float x[ball_count], y[ball_count], z[ball_count], r[ball_count];

// One frame as printed: the byte before the buffer, then the buffer itself.
struct Frame {
  char lead;
  char buffer[buffer_bytes];
};

int g();  // next generator value, 0 to 65345
int m();  // draws ball i; returns its radius draw

void setup(Frame& frame);   // banner, line ends and the first five balls
void render(Frame& frame);  // shades every cell after the banner
void move();                // brings every ball one step closer
void print(const Frame& frame);

}  // namespace asciiballs
