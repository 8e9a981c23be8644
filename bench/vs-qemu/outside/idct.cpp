// A JPEG-style decode: run-length coded coefficients (a zero run and a value,
// an end-of-block mark), zig-zag order, dequantisation, a separable integer
// 8x8 inverse DCT, clamping and YCbCr to RGB. The fast IDCT is checked
// against the direct double sum.
#include <string.h>

#include "check.h"

namespace {

constexpr int blocks_per_image = 3 * 64;  // 64 pixels blocks, Y, Cb and Cr each
// Stands where a run would; make_stream writes runs of at most 14, so the two cannot be confused.
constexpr int end_of_block = 0x7fff;

// cos((2x + 1) u pi / 16), times 1/sqrt(2) for u = 0, in units of 2^-13.
constexpr int32_t basis[8][8] = {{5793, 8035, 7568, 6811, 5793, 4551, 3135, 1598},
                                 {5793, 6811, 3135, -1598, -5793, -8035, -7568, -4551},
                                 {5793, 4551, -3135, -8035, -5793, 1598, 7568, 6811},
                                 {5793, 1598, -7568, -4551, 5793, 6811, -3135, -8035},
                                 {5793, -1598, -7568, 4551, 5793, -6811, -3135, 8035},
                                 {5793, -4551, -3135, 8035, -5793, -1598, 7568, -6811},
                                 {5793, -6811, 3135, 1598, -5793, 8035, -7568, 4551},
                                 {5793, -8035, 7568, -6811, 5793, -4551, 3135, -1598}};

constexpr uint8_t zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Indexed by position in the zig-zag scan, not by row and column.
uint8_t quant[64];
int16_t stream[blocks_per_image * (2 + 2 * 63)];  // room for the longest blocks
uint8_t planes[3][64 * 64];
uint8_t rgb[64 * 64 * 3];

uint8_t clamp(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Transforms rows, then columns. Two basis factors contribute 2^26 and the transform's factor of
// 1/4 another 2^2, which the shifts by 12 and 16 remove together. The final 128 recentres the
// samples. A lone DC coefficient of 800 gives 1131 after the row pass and 100 after the column
// pass, so each sample is 228.
void idct(const int32_t* coefficients, uint8_t* out, int stride) {
  int32_t rows[64];
  for (int v = 0; v < 8; ++v)
    for (int x = 0; x < 8; ++x) {
      int32_t sum = 0;
      for (int u = 0; u < 8; ++u) sum += basis[x][u] * coefficients[8 * v + u];
      // Adding half the divisor before the shift rounds to nearest; dropping only 12 bits here
      // keeps some fraction for the second pass.
      rows[8 * v + x] = (sum + (1 << 11)) >> 12;
    }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      int32_t sum = 0;
      for (int v = 0; v < 8; ++v) sum += basis[y][v] * rows[8 * v + x];
      out[y * stride + x] = clamp(((sum + (1 << 15)) >> 16) + 128);
    }
}

// Sums all 64 products in 64 bits and rounds once. The fast form rounds twice, so a difference of
// one is accepted.
bool idct_matches_direct_sum(const int32_t* coefficients) {
  uint8_t fast[64];
  idct(coefficients, fast, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      int64_t sum = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) sum += int64_t(basis[y][v]) * basis[x][u] * coefficients[8 * v + u];
      const int32_t direct = clamp(int32_t((sum + (int64_t(1) << 27)) >> 28) + 128);
      const int32_t difference = direct - fast[8 * y + x];
      if (difference < -1 || difference > 1) return false;
    }
  return true;
}

void make_stream(BenchRandom& random) {
  int at = 0, dc[3] = {};
  for (int block = 0; block < blocks_per_image; ++block) {
    int difference = int(random.next() & 63) - 32;
    // Keep the DC value within what the 32-bit IDCT sums hold.
    if (dc[block % 3] + difference > 200 || dc[block % 3] + difference < -200) difference = -difference;
    // The running value per plane mirrors the one decode_image rebuilds; the stream itself holds
    // just the difference.
    dc[block % 3] += difference;
    stream[at++] = int16_t(difference);
    for (int index = 0;;) {  // the position last filled
      const uint32_t r = random.next();
      // Past position 20 the runs may be longer, up to 14 instead of 7, so high frequencies are
      // sparser.
      const int run = int(r & 7) + (index > 20 ? int((r >> 3) & 7) : 0);
      // A block ends when the next position would pass 63, or by chance one time in sixteen.
      if (index + run + 1 >= 64 || (r >> 28) == 0) break;
      index += run + 1;
      // The range shrinks with frequency: values up to 25 either way at position 1, up to 2 at
      // position 24 and up to 1 beyond it.
      const int magnitude = int(24 / index) + 1;
      stream[at++] = int16_t(run);
      stream[at++] = int16_t(int((r >> 8) % (2 * magnitude + 1)) - magnitude);
    }
    stream[at++] = end_of_block;
  }
}

// Decodes one image; checks the first blocks against the direct sum when asked.
bool decode_image(bool check) {
  int at = 0;
  // Starts from zero as make_stream does, so the same stream can be decoded again in later rounds.
  int32_t dc[3] = {};
  bool ok = true;
  for (int block = 0; block < blocks_per_image; ++block) {
    const int plane = block % 3, position = block / 3;
    int32_t coefficients[64] = {};
    dc[plane] += stream[at++];
    coefficients[0] = dc[plane] * quant[0];
    for (int index = 0; stream[at] != end_of_block;) {
      // Must step exactly as make_stream did. From position 0 a run of 2 leads to position 3,
      // which zigzag maps to 16: row 2, column 0.
      index += stream[at] + 1;
      coefficients[zigzag[index]] = stream[at + 1] * quant[index];
      at += 2;
    }
    // Steps over the end mark to the next block's DC difference.
    ++at;
    if (check && block < 6) ok = ok && idct_matches_direct_sum(coefficients);
    // The offset is that of the block's top left sample in a plane 64 wide: position 10 is block
    // row 1, column 2, so 512 + 16 = 528.
    idct(coefficients, &planes[plane][(position / 8) * 8 * 64 + (position % 8) * 8], 64);
  }
  for (int i = 0; i < 64 * 64; ++i) {
    // Colour conversion in units of 1/1024: 1436 stands for about 1.402, and the added 512 rounds.
    // Chroma is centred on zero first.
    const int32_t y = planes[0][i] << 10, cb = planes[1][i] - 128, cr = planes[2][i] - 128;
    rgb[3 * i] = clamp((y + 1436 * cr + 512) >> 10);
    rgb[3 * i + 1] = clamp((y - 352 * cb - 731 * cr + 512) >> 10);
    rgb[3 * i + 2] = clamp((y + 1815 * cb + 512) >> 10);
  }
  return ok;
}

}  // namespace

int main() {
  BenchRandom random{bench_seed()};
  for (int i = 0; i < 64; ++i) quant[i] = uint8_t(4 + i / 3 + (random.next() & 3));
  bool ok = true;
  uint32_t checksum = 0;
  for (uint32_t round = 0; round < BENCH_SIZE; ++round) {
    if (round % 8 == 0) make_stream(random);
    // The call comes before ok so that the image is decoded even after a failed check.
    ok = decode_image(round % 8 == 0) && ok;
    // The step of 61 is not a multiple of 3, so the samples take red, green and blue in turn.
    for (int i = 0; i < 64 * 64 * 3; i += 61) checksum = checksum * 7 + rgb[i];
  }
  return bench_finish("idct", checksum, ok);
}
