// Messages with known RIPEMD-160 digests, shared by the native and the board
// tests. A message is `unit` repeated `repeat` times.
#ifndef HASHBENCH_TESTS_VECTORS_H
#define HASHBENCH_TESTS_VECTORS_H

struct DigestVector {
  const char* label;
  const char* unit;
  int repeat;
  const char* digest;  // 40 lowercase hexadecimal digits
};

const DigestVector digest_vectors[] = {
    {"empty", "", 1, "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    {"a", "a", 1, "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
    {"abc", "abc", 1, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {"message digest", "message digest", 1, "5d0689ef49d2fae572b881b123a85ffa21595f36"},
    {"a-z", "abcdefghijklmnopqrstuvwxyz", 1, "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
    {"55 a", "a", 55, "0d8a8c9063a48576a7c97e9f95253a6e53ff6765"},
    {"56 a", "a", 56, "e72334b46c83cc70bef979e15453706c95b888be"},
    {"A-Za-z0-9", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1,
     "b0e20b6e3116640286ed3a87a5713079b21f5189"},
    {"8 x 1234567890", "1234567890", 8, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    // A multiple of 64 bytes: the end bit starts a block of its own.
    {"131072 U", "U", 131072, "fc207b84401c490b8d6988d24920019041777259"},
};

const int digest_vector_count = sizeof digest_vectors / sizeof digest_vectors[0];
const int longest_vector_bytes = 131072;

#endif
