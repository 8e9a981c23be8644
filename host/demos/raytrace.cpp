/*
 * Traces parallel rays from a view plane and writes the pixels to standard output as bytes. s
 * walks the rows, r the pixels and t the samples; n finds the nearest sphere through q and o, then
 * calls itself along the mirrored ray. Results pass through shared globals: H overwrites the E
 * that F fetched, and a deeper n overwrites the hit, so values needed later are read or copied
 * first.
 */
#include "raytrace.h"

#include <cstdio>

namespace raytrace {

int M = 1296;
int X = 320;
int Y = 200;
int A = 1;
int P = 9;
int O = 255;
int _ = 32768;
int J = 0;
int K = -10;
int L = -7;

int E, C, S, D;
int p;
int W, Z;
int u, v, w;
int Q, T, U;
int R, G, B;

// Back row (0..21, white): an arch of pearls. Front row: red, green and blue
// groups standing inside it.
const char sphere_x[sphere_count + 1] = "@=:765567:=@CFIJKKJIFC?>;99:=?GFDAABDGC@==@C";
const char sphere_z[sphere_count + 1] = "DDCA>;741/.../147;>ACD>@@?<::;=@@?=::;687423";

void F(int i) {
  E = sphere_x[i] - 64;
  C = sphere_z[i] - 64;
  D = 2;
  S = i <= last_white ? 9 : 0;
}

// Tries the bits from high to low and keeps one if the square still fits in N: for N = 1296, 32
// and then 4 stay, giving 36.
void I(int N, int bit, int root) {
  if (bit == 0) {
    E = root;
    return;
  }
  const int tried = root ^ bit;
  I(N, bit / 2, tried * tried <= N ? tried : root);
}

void H(int N) { I(N, _ / 2, _ * _ <= N ? _ : 0); }

void q(int i, int x0, int y0, int z0, int dx, int dy, int dz) {
  F(i);
  const int ox = x0 - E * M;
  const int oy = y0 - S * M;
  const int oz = z0 - C * M;
  // The quadratic assumes a direction of length M; 4 * M is the squared radius 2, written out here
  // and not taken from D.
  const int kappa = ox * ox / M + oy * oy / M + oz * oz / M - 4 * M;
  const int beta = (-ox * dx) / M - (oy * dy) / M - (oz * dz) / M;
  const int delta = beta * beta / M - kappa;
  if (delta < 0) {
    p = -1;
    return;
  }
  H(delta * M);
  const int sigma = E;
  // The near root is used only when it lies ahead; from inside a sphere the far one is taken, and
  // a sphere behind gives a negative p.
  p = beta > sigma ? beta - sigma : beta + sigma;
}

// Keeps the nearest positive hit; on a tie the lower index stays.
static void keep_if_nearer(int i, int excluded) {
  // W is not reset between scans, so Z < 0 is what admits the first hit over a stale distance.
  if (p > 0 && i != excluded && (p < W || Z < 0)) {
    W = p;
    Z = i;
  }
}

void o(int i, int x0, int y0, int z0, int dx, int dy, int dz, int excluded) {
  q(i, x0, y0, z0, dx, dy, dz);
  keep_if_nearer(i, excluded);
  if (i + 1 < sphere_count) o(i + 1, x0, y0, z0, dx, dy, dz, excluded);
}

static int clamp_channel(int value) { return value < 0 ? 0 : value > O ? O : value; }

static void store_colour(int red, int green, int blue) {
  Q = clamp_channel(red);
  T = clamp_channel(green);
  U = clamp_channel(blue);
}

// Sky above, a bright horizon band, ground below; reflected rays see it halved.
static void background(int z0, int dz, int depth) {
  // Primary rays have dz = 0, so the start height supplies the slope: z0 = 8 * M gives 10370 >> 3
  // = 1296.
  if (depth == P) {
    const int zeta = z0 + 2;
    dz = zeta > 0 ? zeta >> 3 : zeta / 20;
  }
  int red, green, blue;
  const int alpha = dz * dz / M;
  if (dz > 0) {
    red = 255 - alpha * 250 / M;
    green = 255 - alpha * 150 / M;
    blue = 255 - alpha * 100 / M;
  } else if (alpha < M / 5) {
    red = 255 - alpha * 210 / M;
    green = 255 - alpha * 435 / M;
    blue = 255 - alpha * 720 / M;
  } else {
    const int below = alpha - M / 5;
    red = 213 - below * 110 / M;
    green = 168 - below * 113 / M;
    blue = 111 - below * 85 / M;
  }
  if (depth != P) {
    red /= 2;
    green /= 2;
    blue /= 2;
  }
  store_colour(red, green, blue);
}

void n(int x0, int y0, int z0, int dx, int dy, int dz, int depth, int excluded) {
  Z = -1;
  q(0, x0, y0, z0, dx, dy, dz);
  keep_if_nearer(0, excluded);
  o(1, x0, y0, z0, dx, dy, dz, excluded);
  if (depth <= 0 || Z < 0) {
    background(z0, dz, depth);
    return;
  }
  const int hit = Z;
  const int distance = W;
  const int hx = x0 + dx * distance / M;
  const int hy = y0 + dy * distance / M;
  const int hz = z0 + dz * distance / M;
  F(hit);
  u = hx - E * M;
  v = hy - S * M;
  w = hz - C * M;
  const int light = (w - 2 * u - 2 * v) / 3;
  H(u * u + v * v + w * w);
  const int norm = E;
  const int diffuse = (light / D) * (light / D) * 200 / (M * M);
  if (norm != 0) {
    u = -u * M / norm;
    v = -v * M / norm;
    w = -w * M / norm;
  }
  const int pi = (dx * u + dy * v + dz * w) / M;
  const int half = M / 2;
  // Mirrors the direction as d - 2(d.n)n, the 2 being folded into half. Passing hit keeps the new
  // ray from meeting the sphere it leaves.
  n(hx, hy, hz, dx - u * pi / half, dy - v * pi / half, dz - w * pi / half, depth - 1, hit);
  const bool white = hit <= last_white;
  const bool red = white || hit <= last_red;
  const bool green = white || (hit > last_red && hit <= last_green);
  const bool blue = white || hit > last_green;
  store_colour(Q / 2 + (red ? diffuse : 0), T / 2 + (green ? diffuse : 0), U / 2 + (blue ? diffuse : 0));
}

void t(int x, int y, int i, int j) {
  n(M * J + ((x * A + i) * M * 40) / X / A - 20 * M, M * K, M * L - ((y * A + j) * M * 30) / Y / A + 15 * M,
    0, M, 0, P, -1);
  R += Q;
  G += T;
  B += U;
  if (i + 1 < A) t(x, y, i + 1, j);
  else if (j + 1 < A) t(x, y, 0, j + 1);
}

void r(int x, int y) {
  R = G = B = 0;
  t(x, y, 0, 0);
  std::printf("%c%c%c", R / A / A, G / A / A, B / A / A);
  if (x + 1 < X) r(x + 1, y);
}

void s(int k) {
  if (k <= 0) return;
  // Recursing before drawing sends the rows out from the top down.
  s(k - 1);
  r(0, k - 1);
}

}  // namespace raytrace
