// Board test image: prints the digest of every test message, computed with
// the core on the board, beside its label. The exit status counts the digests
// that differ from the table.
#include <stdio.h>
#include <string.h>

#include "digest.h"
#include "vectors.h"

static char message[longest_vector_bytes + 1];

int main() {
  int mismatches = 0;
  for (const DigestVector& v : digest_vectors) {
    dword length = build_message(message, v.unit, v.repeat);
    byte digest[RMD160_DIGEST_BYTES];
    char text[2 * RMD160_DIGEST_BYTES + 1];
    digest_bytes(reinterpret_cast<const byte*>(message), length, digest);
    digest_hex(digest, text);
    printf("%s %s\n", text, v.label);
    if (strcmp(text, v.digest) != 0) ++mismatches;
  }
  return mismatches;
}
