// RIPEMD-160 core. compress is written out step by step: every message-word
// index and rotation amount is a constant, so the ten working words of the two
// lines live in registers and nothing is looked up at run time.
#include "rmd160.h"

namespace {

// Additive constants of the left (KL) and right (KR) lines per round; the
// left line's first and the right line's last round add nothing.
constexpr dword KL2 = 0x5a827999, KL3 = 0x6ed9eba1, KL4 = 0x8f1bbcdc, KL5 = 0xa953fd4e;
constexpr dword KR1 = 0x50a28be6, KR2 = 0x5c4dd124, KR3 = 0x6d703ef3, KR4 = 0x7a6d76e9;

#define RMD_INLINE inline __attribute__((always_inline))

RMD_INLINE dword rol(dword x, int n) { return (x << n) | (x >> (32 - n)); }

// The five Boolean functions, each in a form that costs the fewest MIPS-I
// instructions (f2 and f4 are the usual selections written with xor).
RMD_INLINE dword f1(dword x, dword y, dword z) { return x ^ y ^ z; }
RMD_INLINE dword f2(dword x, dword y, dword z) { return ((y ^ z) & x) ^ z; }  // (x & y) | (~x & z)
RMD_INLINE dword f3(dword x, dword y, dword z) { return (x | ~y) ^ z; }
RMD_INLINE dword f4(dword x, dword y, dword z) { return ((x ^ y) & z) ^ y; }  // (x & z) | (y & ~z)
RMD_INLINE dword f5(dword x, dword y, dword z) { return x ^ (y | ~z); }

// One step of either line. The caller rotates the roles of the five words
// from step to step instead of moving them: after the step, a holds the new
// second word and c its rotated value.
#define RMD_STEP(f)                                                                                      \
  RMD_INLINE void step_##f(dword& a, dword b, dword& c, dword d, dword e, dword x, int s, dword k = 0) { \
    a = rol(a + f(b, c, d) + x + k, s) + e;                                                              \
    c = rol(c, 10);                                                                                      \
  }
RMD_STEP(f1)
RMD_STEP(f2)
RMD_STEP(f3)
RMD_STEP(f4)
RMD_STEP(f5)
#undef RMD_STEP

}  // namespace

void MDinit(dword* MDbuf) {
  MDbuf[0] = 0x67452301;
  MDbuf[1] = 0xefcdab89;
  MDbuf[2] = 0x98badcfe;
  MDbuf[3] = 0x10325476;
  MDbuf[4] = 0xc3d2e1f0;
}

void compress(dword* MDbuf, const dword* X) {
  dword al = MDbuf[0], bl = MDbuf[1], cl = MDbuf[2], dl = MDbuf[3], el = MDbuf[4];
  dword ar = al, br = bl, cr = cl, dr = dl, er = el;
  dword kl, kr;

  // The two lines run interleaved, step i of the left line beside step i of
  // the right one.
  // Round 1: left line f1, right line f5.
  kr = KR1;
  step_f1(al, bl, cl, dl, el, X[0], 11);
  step_f5(ar, br, cr, dr, er, X[5], 8, kr);
  step_f1(el, al, bl, cl, dl, X[1], 14);
  step_f5(er, ar, br, cr, dr, X[14], 9, kr);
  step_f1(dl, el, al, bl, cl, X[2], 15);
  step_f5(dr, er, ar, br, cr, X[7], 9, kr);
  step_f1(cl, dl, el, al, bl, X[3], 12);
  step_f5(cr, dr, er, ar, br, X[0], 11, kr);
  step_f1(bl, cl, dl, el, al, X[4], 5);
  step_f5(br, cr, dr, er, ar, X[9], 13, kr);
  step_f1(al, bl, cl, dl, el, X[5], 8);
  step_f5(ar, br, cr, dr, er, X[2], 15, kr);
  step_f1(el, al, bl, cl, dl, X[6], 7);
  step_f5(er, ar, br, cr, dr, X[11], 15, kr);
  step_f1(dl, el, al, bl, cl, X[7], 9);
  step_f5(dr, er, ar, br, cr, X[4], 5, kr);
  step_f1(cl, dl, el, al, bl, X[8], 11);
  step_f5(cr, dr, er, ar, br, X[13], 7, kr);
  step_f1(bl, cl, dl, el, al, X[9], 13);
  step_f5(br, cr, dr, er, ar, X[6], 7, kr);
  step_f1(al, bl, cl, dl, el, X[10], 14);
  step_f5(ar, br, cr, dr, er, X[15], 8, kr);
  step_f1(el, al, bl, cl, dl, X[11], 15);
  step_f5(er, ar, br, cr, dr, X[8], 11, kr);
  step_f1(dl, el, al, bl, cl, X[12], 6);
  step_f5(dr, er, ar, br, cr, X[1], 14, kr);
  step_f1(cl, dl, el, al, bl, X[13], 7);
  step_f5(cr, dr, er, ar, br, X[10], 14, kr);
  step_f1(bl, cl, dl, el, al, X[14], 9);
  step_f5(br, cr, dr, er, ar, X[3], 12, kr);
  step_f1(al, bl, cl, dl, el, X[15], 8);
  step_f5(ar, br, cr, dr, er, X[12], 6, kr);
  // Round 2: left line f2, right line f4.
  kl = KL2;
  kr = KR2;
  step_f2(el, al, bl, cl, dl, X[7], 7, kl);
  step_f4(er, ar, br, cr, dr, X[6], 9, kr);
  step_f2(dl, el, al, bl, cl, X[4], 6, kl);
  step_f4(dr, er, ar, br, cr, X[11], 13, kr);
  step_f2(cl, dl, el, al, bl, X[13], 8, kl);
  step_f4(cr, dr, er, ar, br, X[3], 15, kr);
  step_f2(bl, cl, dl, el, al, X[1], 13, kl);
  step_f4(br, cr, dr, er, ar, X[7], 7, kr);
  step_f2(al, bl, cl, dl, el, X[10], 11, kl);
  step_f4(ar, br, cr, dr, er, X[0], 12, kr);
  step_f2(el, al, bl, cl, dl, X[6], 9, kl);
  step_f4(er, ar, br, cr, dr, X[13], 8, kr);
  step_f2(dl, el, al, bl, cl, X[15], 7, kl);
  step_f4(dr, er, ar, br, cr, X[5], 9, kr);
  step_f2(cl, dl, el, al, bl, X[3], 15, kl);
  step_f4(cr, dr, er, ar, br, X[10], 11, kr);
  step_f2(bl, cl, dl, el, al, X[12], 7, kl);
  step_f4(br, cr, dr, er, ar, X[14], 7, kr);
  step_f2(al, bl, cl, dl, el, X[0], 12, kl);
  step_f4(ar, br, cr, dr, er, X[15], 7, kr);
  step_f2(el, al, bl, cl, dl, X[9], 15, kl);
  step_f4(er, ar, br, cr, dr, X[8], 12, kr);
  step_f2(dl, el, al, bl, cl, X[5], 9, kl);
  step_f4(dr, er, ar, br, cr, X[12], 7, kr);
  step_f2(cl, dl, el, al, bl, X[2], 11, kl);
  step_f4(cr, dr, er, ar, br, X[4], 6, kr);
  step_f2(bl, cl, dl, el, al, X[14], 7, kl);
  step_f4(br, cr, dr, er, ar, X[9], 15, kr);
  step_f2(al, bl, cl, dl, el, X[11], 13, kl);
  step_f4(ar, br, cr, dr, er, X[1], 13, kr);
  step_f2(el, al, bl, cl, dl, X[8], 12, kl);
  step_f4(er, ar, br, cr, dr, X[2], 11, kr);
  // Round 3: left line f3, right line f3.
  kl = KL3;
  kr = KR3;
  step_f3(dl, el, al, bl, cl, X[3], 11, kl);
  step_f3(dr, er, ar, br, cr, X[15], 9, kr);
  step_f3(cl, dl, el, al, bl, X[10], 13, kl);
  step_f3(cr, dr, er, ar, br, X[5], 7, kr);
  step_f3(bl, cl, dl, el, al, X[14], 6, kl);
  step_f3(br, cr, dr, er, ar, X[1], 15, kr);
  step_f3(al, bl, cl, dl, el, X[4], 7, kl);
  step_f3(ar, br, cr, dr, er, X[3], 11, kr);
  step_f3(el, al, bl, cl, dl, X[9], 14, kl);
  step_f3(er, ar, br, cr, dr, X[7], 8, kr);
  step_f3(dl, el, al, bl, cl, X[15], 9, kl);
  step_f3(dr, er, ar, br, cr, X[14], 6, kr);
  step_f3(cl, dl, el, al, bl, X[8], 13, kl);
  step_f3(cr, dr, er, ar, br, X[6], 6, kr);
  step_f3(bl, cl, dl, el, al, X[1], 15, kl);
  step_f3(br, cr, dr, er, ar, X[9], 14, kr);
  step_f3(al, bl, cl, dl, el, X[2], 14, kl);
  step_f3(ar, br, cr, dr, er, X[11], 12, kr);
  step_f3(el, al, bl, cl, dl, X[7], 8, kl);
  step_f3(er, ar, br, cr, dr, X[8], 13, kr);
  step_f3(dl, el, al, bl, cl, X[0], 13, kl);
  step_f3(dr, er, ar, br, cr, X[12], 5, kr);
  step_f3(cl, dl, el, al, bl, X[6], 6, kl);
  step_f3(cr, dr, er, ar, br, X[2], 14, kr);
  step_f3(bl, cl, dl, el, al, X[13], 5, kl);
  step_f3(br, cr, dr, er, ar, X[10], 13, kr);
  step_f3(al, bl, cl, dl, el, X[11], 12, kl);
  step_f3(ar, br, cr, dr, er, X[0], 13, kr);
  step_f3(el, al, bl, cl, dl, X[5], 7, kl);
  step_f3(er, ar, br, cr, dr, X[4], 7, kr);
  step_f3(dl, el, al, bl, cl, X[12], 5, kl);
  step_f3(dr, er, ar, br, cr, X[13], 5, kr);
  // Round 4: left line f4, right line f2.
  kl = KL4;
  kr = KR4;
  step_f4(cl, dl, el, al, bl, X[1], 11, kl);
  step_f2(cr, dr, er, ar, br, X[8], 15, kr);
  step_f4(bl, cl, dl, el, al, X[9], 12, kl);
  step_f2(br, cr, dr, er, ar, X[6], 5, kr);
  step_f4(al, bl, cl, dl, el, X[11], 14, kl);
  step_f2(ar, br, cr, dr, er, X[4], 8, kr);
  step_f4(el, al, bl, cl, dl, X[10], 15, kl);
  step_f2(er, ar, br, cr, dr, X[1], 11, kr);
  step_f4(dl, el, al, bl, cl, X[0], 14, kl);
  step_f2(dr, er, ar, br, cr, X[3], 14, kr);
  step_f4(cl, dl, el, al, bl, X[8], 15, kl);
  step_f2(cr, dr, er, ar, br, X[11], 14, kr);
  step_f4(bl, cl, dl, el, al, X[12], 9, kl);
  step_f2(br, cr, dr, er, ar, X[15], 6, kr);
  step_f4(al, bl, cl, dl, el, X[4], 8, kl);
  step_f2(ar, br, cr, dr, er, X[0], 14, kr);
  step_f4(el, al, bl, cl, dl, X[13], 9, kl);
  step_f2(er, ar, br, cr, dr, X[5], 6, kr);
  step_f4(dl, el, al, bl, cl, X[3], 14, kl);
  step_f2(dr, er, ar, br, cr, X[12], 9, kr);
  step_f4(cl, dl, el, al, bl, X[7], 5, kl);
  step_f2(cr, dr, er, ar, br, X[2], 12, kr);
  step_f4(bl, cl, dl, el, al, X[15], 6, kl);
  step_f2(br, cr, dr, er, ar, X[13], 9, kr);
  step_f4(al, bl, cl, dl, el, X[14], 8, kl);
  step_f2(ar, br, cr, dr, er, X[9], 12, kr);
  step_f4(el, al, bl, cl, dl, X[5], 6, kl);
  step_f2(er, ar, br, cr, dr, X[7], 5, kr);
  step_f4(dl, el, al, bl, cl, X[6], 5, kl);
  step_f2(dr, er, ar, br, cr, X[10], 15, kr);
  step_f4(cl, dl, el, al, bl, X[2], 12, kl);
  step_f2(cr, dr, er, ar, br, X[14], 8, kr);
  // Round 5: left line f5, right line f1.
  kl = KL5;
  step_f5(bl, cl, dl, el, al, X[4], 9, kl);
  step_f1(br, cr, dr, er, ar, X[12], 8);
  step_f5(al, bl, cl, dl, el, X[0], 15, kl);
  step_f1(ar, br, cr, dr, er, X[15], 5);
  step_f5(el, al, bl, cl, dl, X[5], 5, kl);
  step_f1(er, ar, br, cr, dr, X[10], 12);
  step_f5(dl, el, al, bl, cl, X[9], 11, kl);
  step_f1(dr, er, ar, br, cr, X[4], 9);
  step_f5(cl, dl, el, al, bl, X[7], 6, kl);
  step_f1(cr, dr, er, ar, br, X[1], 12);
  step_f5(bl, cl, dl, el, al, X[12], 8, kl);
  step_f1(br, cr, dr, er, ar, X[5], 5);
  step_f5(al, bl, cl, dl, el, X[2], 13, kl);
  step_f1(ar, br, cr, dr, er, X[8], 14);
  step_f5(el, al, bl, cl, dl, X[10], 12, kl);
  step_f1(er, ar, br, cr, dr, X[7], 6);
  step_f5(dl, el, al, bl, cl, X[14], 5, kl);
  step_f1(dr, er, ar, br, cr, X[6], 8);
  step_f5(cl, dl, el, al, bl, X[1], 12, kl);
  step_f1(cr, dr, er, ar, br, X[2], 13);
  step_f5(bl, cl, dl, el, al, X[3], 13, kl);
  step_f1(br, cr, dr, er, ar, X[13], 6);
  step_f5(al, bl, cl, dl, el, X[8], 14, kl);
  step_f1(ar, br, cr, dr, er, X[14], 5);
  step_f5(el, al, bl, cl, dl, X[11], 11, kl);
  step_f1(er, ar, br, cr, dr, X[0], 15);
  step_f5(dl, el, al, bl, cl, X[6], 8, kl);
  step_f1(dr, er, ar, br, cr, X[3], 13);
  step_f5(cl, dl, el, al, bl, X[15], 5, kl);
  step_f1(cr, dr, er, ar, br, X[9], 11);
  step_f5(bl, cl, dl, el, al, X[13], 6, kl);
  step_f1(br, cr, dr, er, ar, X[11], 11);

  // Fold both lines into the chaining words.
  dword t = MDbuf[1] + cl + dr;
  MDbuf[1] = MDbuf[2] + dl + er;
  MDbuf[2] = MDbuf[3] + el + ar;
  MDbuf[3] = MDbuf[4] + al + br;
  MDbuf[4] = MDbuf[0] + bl + cr;
  MDbuf[0] = t;
}

void MDfinish(dword* MDbuf, const byte* strptr, dword lswlen, dword mswlen) {
  dword X[RMD160_BLOCK_WORDS] = {};

  for (dword i = 0; i < (lswlen & 63); ++i) X[i >> 2] ^= dword(strptr[i]) << (8 * (i & 3));

  // The 1 bit that ends the message: a byte 0x80 after its last byte.
  X[(lswlen >> 2) & 15] ^= dword(1) << (8 * (lswlen & 3) + 7);

  if ((lswlen & 63) > 55) {
    // No room left for the length in this block.
    compress(MDbuf, X);
    for (dword& word : X) word = 0;
  }

  // The message length in bits, 64 bits, low word first.
  X[14] = lswlen << 3;
  X[15] = (lswlen >> 29) | (mswlen << 3);
  compress(MDbuf, X);
}
