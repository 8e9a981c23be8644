// Huffman coding of skewed text: count, build the tree, derive the codes,
// encode bit by bit and decode by walking the tree; the decoded text must be
// the original.
#include <string.h>

#include "check.h"

namespace {

constexpr uint32_t text_size = 8192;
constexpr int symbols = 256;

struct Node {
  uint32_t weight;
  int16_t left, right;  // children, or -1 for a leaf
};

uint8_t text[text_size], decoded[text_size];
uint8_t bits[text_size * 2];  // far more than a skewed text needs
Node nodes[2 * symbols];
uint32_t codes[symbols];
uint8_t code_lengths[symbols];

// Leaves sit at the index of their symbol and inner nodes from 256 up, so an index below 256 is
// itself the decoded symbol. At least two different symbols must occur for a root to be made;
// otherwise -1 is returned.
int build_tree(const uint32_t* counts) {
  int count = 0;
  bool live[2 * symbols] = {};
  for (int s = 0; s < symbols; ++s)
    if (counts[s]) nodes[s] = {counts[s], -1, -1}, live[s] = true, ++count;
  int next = symbols, root = -1;
  // Each merge retires two live nodes and adds one. At most 255 merges happen, so the node array
  // is large enough.
  for (; count > 1; --count) {
    int first = -1, second = -1;
    for (int i = 0; i < next; ++i) {
      if (!live[i]) continue;
      // One pass finds the two lightest nodes. With weights 5, 3, 2 first moves from 0 to 1 to 2
      // and second ends at 1. The strict comparison keeps the lower index as first on a tie.
      if (first < 0 || nodes[i].weight < nodes[first].weight) second = first, first = i;
      else if (second < 0 || nodes[i].weight < nodes[second].weight) second = i;
    }
    live[first] = live[second] = false;
    nodes[next] = {nodes[first].weight + nodes[second].weight, int16_t(first), int16_t(second)};
    live[next] = true;
    root = next++;
  }
  return root;
}

// Going left appends a 0 and going right a 1, with the code right-aligned in its word. Symbols
// absent from the text keep stale entries, which encode does not look up.
void assign_codes(int node, uint32_t code, uint8_t length) {
  if (nodes[node].left < 0) {
    codes[node] = code, code_lengths[node] = length;
    return;
  }
  assign_codes(nodes[node].left, code << 1, uint8_t(length + 1));
  assign_codes(nodes[node].right, (code << 1) | 1, uint8_t(length + 1));
}

uint32_t encode() {
  // The loop below only sets bits, so the previous round's must be cleared first.
  memset(bits, 0, sizeof bits);
  uint32_t at = 0;
  for (uint32_t i = 0; i < text_size; ++i) {
    const uint8_t s = text[i];
    // Codes go out highest bit first, the order in which decode walks down from the root. Bit
    // position 10 is mask 0x20 of byte 1.
    for (int b = code_lengths[s] - 1; b >= 0; --b, ++at)
      if ((codes[s] >> b) & 1) bits[at >> 3] |= uint8_t(0x80 >> (at & 7));
  }
  return at;
}

void decode(int root) {
  uint32_t at = 0;
  for (uint32_t i = 0; i < text_size; ++i) {
    int node = root;
    while (nodes[node].left >= 0) {
      // The shift brings the bit at position at up to 0x80, matching the order used by encode.
      node = (bits[at >> 3] << (at & 7)) & 0x80 ? nodes[node].right : nodes[node].left;
      ++at;
    }
    decoded[i] = uint8_t(node);
  }
}

void make_text(BenchRandom& random) {
  for (uint8_t& c : text) {
    // Roughly geometric symbol frequencies, like text or image residues.
    uint32_t r = random.next();
    // Taken from the top bits before the loop shifts r away.
    const uint32_t low = r >> 27;
    int zeros = 0;
    // Each further trailing zero is half as likely, hence the skew. The cap of 31 stops the loop
    // for r = 0 and keeps the largest symbol at 31 * 7 + 3 = 220.
    for (; !(r & 1) && zeros < 31; r >>= 1) ++zeros;
    c = uint8_t(zeros * 7 + (low & 3));
  }
}

}  // namespace

int main() {
  BenchRandom random{bench_seed()};
  bool ok = true;
  uint32_t checksum = 0;
  for (uint32_t round = 0; round < BENCH_SIZE; ++round) {
    make_text(random);
    uint32_t counts[symbols] = {};
    for (uint8_t c : text) ++counts[c];
    const int root = build_tree(counts);
    assign_codes(root, 0, 0);
    const uint32_t length = encode();
    decode(root);
    ok = ok && memcmp(text, decoded, text_size) == 0 && length < sizeof bits * 8;
    checksum = checksum * 33 + length;
  }
  return bench_finish("huffman", checksum, ok);
}
