// Modular exponentiation of 256-bit numbers by Montgomery multiplication
// (word by word, 32-bit limbs, 64-bit products), modulo the prime
// 2^255 - 19; Fermat's little theorem checks the arithmetic.
#include <string.h>

#include "check.h"

namespace {

constexpr int limbs = 8;

struct Number {
  uint32_t w[limbs];  // least significant first
};

const Number modulus{
    {0xffffffed, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0x7fffffff}};
uint32_t inverse;  // -modulus^-1 mod 2^32
Number r_squared;  // 2^512 mod modulus
Number one_montgomery;

// Compares from the most significant limb down; the first difference decides.
bool less(const Number& a, const Number& b) {
  for (int i = limbs - 1; i >= 0; --i)
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
  return false;
}

// A negative difference wraps and sets bit 63, which becomes the next borrow. A borrow out of the
// top limb is dropped, so the result is modulo 2^256.
void subtract(Number& a, const Number& b) {
  uint32_t borrow = 0;
  for (int i = 0; i < limbs; ++i) {
    const uint64_t d = uint64_t(a.w[i]) - b.w[i] - borrow;
    a.w[i] = uint32_t(d);
    borrow = uint32_t(d >> 63);
  }
}

// Returns a * b * 2^-256 modulo the modulus. Each pass adds one limb's product, then a multiple of
// the modulus that clears the lowest word, and moves everything down one word.
Number montgomery_multiply(const Number& a, const Number& b) {
  uint32_t t[limbs + 2] = {};
  for (int i = 0; i < limbs; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < limbs; ++j) {
      // Cannot overflow: (2^32 - 1)^2 plus two more values of 2^32 - 1 is exactly 2^64 - 1.
      const uint64_t s = uint64_t(a.w[j]) * b.w[i] + t[j] + carry;
      t[j] = uint32_t(s);
      carry = s >> 32;
    }
    uint64_t s = uint64_t(t[limbs]) + carry;
    t[limbs] = uint32_t(s);
    t[limbs + 1] = uint32_t(s >> 32);
    // As inverse is the negated inverse of the modulus, m times its low limb cancels t[0] modulo
    // 2^32. Only the carry of that word is needed.
    const uint32_t m = t[0] * inverse;
    carry = (uint64_t(m) * modulus.w[0] + t[0]) >> 32;
    for (int j = 1; j < limbs; ++j) {
      s = uint64_t(m) * modulus.w[j] + t[j] + carry;
      t[j - 1] = uint32_t(s);
      carry = s >> 32;
    }
    s = uint64_t(t[limbs]) + carry;
    t[limbs - 1] = uint32_t(s);
    t[limbs] = t[limbs + 1] + uint32_t(s >> 32);
  }
  Number result;
  memcpy(result.w, t, sizeof result.w);
  // If one operand is below the modulus, the value here is less than twice the modulus, so one
  // subtraction reduces it fully.
  if (t[limbs] || !less(result, modulus)) subtract(result, modulus);
  return result;
}

void set_up() {
  uint32_t x = 1;  // Newton's iteration for modulus^-1 mod 2^32
  // The modulus is odd, so 1 is right in the lowest bit. Each step doubles the number of right
  // bits: 2, 4, 8, 16, 32.
  for (int i = 0; i < 5; ++i) x *= 2 - modulus.w[0] * x;
  inverse = -x;
  // 2^512 mod modulus by doubling 1 512 times.
  Number r{{1}};
  for (int i = 0; i < 512; ++i) {
    uint32_t carry = 0;
    for (uint32_t& w : r.w) {
      const uint32_t top = w >> 31;
      w = (w << 1) | carry;
      carry = top;
    }
    // r was below the modulus before doubling, so a single subtraction is enough.
    if (carry || !less(r, modulus)) subtract(r, modulus);
  }
  r_squared = r;
  // Multiplying 1 by 2^512 and dividing out 2^256 leaves 2^256 modulo the modulus, the Montgomery
  // form of 1. Needs inverse and r_squared to be set.
  one_montgomery = montgomery_multiply(Number{{1}}, r_squared);
}

// Square and multiply from the top exponent bit, in Montgomery form. Leading zero bits just square
// 1; exponent 5, binary 101, gives b, b^2, then b^4 * b. The last multiplication by 1 leaves
// Montgomery form.
Number power(const Number& base, const Number& exponent) {
  const Number b = montgomery_multiply(base, r_squared);
  Number result = one_montgomery;
  for (int i = limbs * 32 - 1; i >= 0; --i) {
    result = montgomery_multiply(result, result);
    if ((exponent.w[i / 32] >> (i % 32)) & 1) result = montgomery_multiply(result, b);
  }
  return montgomery_multiply(result, Number{{1}});
}

bool equal(const Number& a, const Number& b) { return memcmp(a.w, b.w, sizeof a.w) == 0; }

}  // namespace

int main() {
  set_up();
  Number p_minus_1 = modulus;
  p_minus_1.w[0] -= 1;
  bool ok =
      equal(power(Number{{2}}, p_minus_1), Number{{1}}) && equal(power(Number{{3}}, modulus), Number{{3}});
  BenchRandom random{bench_seed()};
  Number base;
  for (uint32_t& w : base.w) w = random.next();
  // Clearing the top two bits keeps base below 2^254 and so below the modulus. It is repeated in
  // the loop because the xor can set them again.
  base.w[limbs - 1] &= 0x3fffffff;
  uint32_t checksum = 0;
  for (uint32_t round = 0; round < BENCH_SIZE; ++round) {
    const Number result = power(base, p_minus_1);
    ok = ok && equal(result, Number{{1}});
    base.w[round % limbs] ^= round * 0x9e3779b9u + 1;
    base.w[limbs - 1] &= 0x3fffffff;
    checksum += base.w[0];
  }
  return bench_finish("montgomery", checksum, ok);
}
