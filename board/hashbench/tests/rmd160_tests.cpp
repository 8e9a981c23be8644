// Native tests of the RIPEMD-160 core and of the benchmark's digest helper.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../rmd160_test.h"
#include "digest.h"
#include "vectors.h"

namespace {

std::string repeated(const DigestVector& v) {
  std::string message;
  for (int i = 0; i < v.repeat; ++i) message += v.unit;
  return message;
}

std::string hex(const byte* digest) {
  char text[2 * RMD160_DIGEST_BYTES + 1];
  digest_hex(digest, text);
  return text;
}

TEST(Rmd160, KnownDigests) {
  for (const DigestVector& v : digest_vectors) {
    SCOPED_TRACE(v.label);
    std::string message = repeated(v);
    byte digest[RMD160_DIGEST_BYTES];
    digest_bytes(reinterpret_cast<const byte*>(message.data()), dword(message.size()), digest);
    EXPECT_EQ(hex(digest), v.digest);
  }
}

TEST(Rmd160, BenchmarkHelperGivesKnownDigests) {
  for (const DigestVector& v : digest_vectors) {
    SCOPED_TRACE(v.label);
    std::string message = repeated(v);
    EXPECT_EQ(hex(RMD(reinterpret_cast<const byte*>(message.c_str()))), v.digest);
  }
}

// The padding written out as the algorithm defines it: a 0x80 byte, zeros up
// to 56 mod 64, then the 64-bit length in bits, least significant byte first.
std::vector<byte> padded(const std::vector<byte>& message, uint64_t length_bytes) {
  std::vector<byte> bytes = message;
  bytes.push_back(0x80);
  while (bytes.size() % 64 != 56) bytes.push_back(0);
  uint64_t bits = length_bytes * 8;
  for (int i = 0; i < 8; ++i) bytes.push_back(byte(bits >> (8 * i)));
  return bytes;
}

void compress_all(dword* state, const std::vector<byte>& bytes) {
  for (size_t at = 0; at < bytes.size(); at += 64) {
    dword X[RMD160_BLOCK_WORDS];
    std::memcpy(X, bytes.data() + at, 64);  // the test hosts are little-endian
    compress(state, X);
  }
}

// Every remainder 0..63 (one or two final blocks) and a length above 2^32
// bytes, for which only the last bytes and both length words matter.
TEST(Rmd160, FinishMatchesPaddingDefinition) {
  struct Length {
    dword low, high;
  };
  std::vector<Length> lengths;
  for (dword n = 0; n < 64; ++n) lengths.push_back({n, 0});
  lengths.push_back({0xfffffffb, 0});  // high word fed by the carry of lswlen << 3
  lengths.push_back({0x23, 0x5});

  for (const Length& length : lengths) {
    SCOPED_TRACE(testing::Message() << "length " << length.high << ":" << length.low);
    std::vector<byte> tail(length.low % 64);
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = byte(0xa5 + 37 * i);

    dword finished[RMD160_STATE_WORDS], expected[RMD160_STATE_WORDS];
    MDinit(finished);
    MDinit(expected);
    MDfinish(finished, tail.data(), length.low, length.high);
    compress_all(expected, padded(tail, uint64_t(length.high) << 32 | length.low));
    EXPECT_EQ(std::memcmp(finished, expected, sizeof finished), 0);
  }
}

}  // namespace
