// Fixed-point ray tracer: 44 mirror spheres over a sky-and-ground background.
// The renderer keeps its state in single-letter globals and writes every loop
// as recursion; results travel through the globals, not return values.
#pragma once

namespace raytrace {

// Parameters.
extern int M;  // fixed-point unit: the value v stands for v / M units
extern int X;  // image width, pixels
extern int Y;  // image height, pixels
extern int A;  // samples per pixel along each axis
extern int P;  // reflection depth of a primary ray
extern int O;  // largest colour value
extern int _;  // highest bit tried by the integer square root
extern int J;  // horizontal centre of the view, units
extern int K;  // position of the view plane on the viewing axis, units
extern int L;  // vertical offset of the view, units

// Working state shared by all recursion levels.
extern int E, C, S, D;  // sphere last fetched: centre x, z, y (units) and radius
extern int p;           // ray parameter of the last intersection, -1 for a miss
extern int W, Z;        // nearest hit of a scan: distance and sphere index
extern int u, v, w;     // surface vector of the current hit
extern int Q, T, U;     // colour of the ray traced last
extern int R, G, B;     // colour sums of the current pixel

constexpr int sphere_count = 44;
constexpr int last_white = 21;  // spheres 0..21 white and in the back row
constexpr int last_red = 29;    // 22..29 red
constexpr int last_green = 37;  // 30..37 green, 38..43 blue

// Scene: character i of each table minus 64 is sphere i's centre x or z.
extern const char sphere_x[sphere_count + 1];
extern const char sphere_z[sphere_count + 1];

void F(int i);  // fetch sphere i into E, C, S, D
void H(int N);  // E = floor(sqrt(N)), 0 <= N < 2^30
void I(int N, int bit, int root);
void q(int i, int x0, int y0, int z0, int dx, int dy, int dz);
void o(int i, int x0, int y0, int z0, int dx, int dy, int dz, int excluded);
void n(int x0, int y0, int z0, int dx, int dy, int dz, int depth, int excluded);
void t(int x, int y, int i, int j);
void r(int x, int y);
void s(int k);

}  // namespace raytrace
