// Tree sort: records inserted into an unbalanced binary search tree by
// pointer chasing, then read back in order with an explicit stack; the result
// must be ordered and complete.
#include "check.h"

namespace {

constexpr int tree_size = 3000;

struct Node {
  Node* left;
  Node* right;
  uint32_t key;
};

Node pool[tree_size];
uint32_t sorted[tree_size];

void insert(Node*& root, Node* n) {
  Node** at = &root;
  while (*at) at = n->key < (*at)->key ? &(*at)->left : &(*at)->right;
  *at = n;
}

int read_in_order(Node* root) {
  Node* stack[tree_size];
  int depth = 0, count = 0;
  for (Node* n = root; n || depth;) {
    if (n) {
      stack[depth++] = n;
      n = n->left;
    } else {
      n = stack[--depth];
      sorted[count++] = n->key;
      n = n->right;
    }
  }
  return count;
}

}  // namespace

int main() {
  BenchRandom random{bench_seed()};
  bool ok = true;
  uint32_t checksum = 0;
  for (uint32_t round = 0; round < BENCH_SIZE; ++round) {
    Node* root = nullptr;
    uint32_t key_sum = 0;
    for (Node& n : pool) {
      n = {nullptr, nullptr, random.next() >> 8};
      key_sum += n.key;
      insert(root, &n);
    }
    const int count = read_in_order(root);
    uint32_t sorted_sum = 0;
    for (int i = 0; i < count; ++i) {
      ok = ok && (i == 0 || sorted[i - 1] <= sorted[i]);
      sorted_sum += sorted[i];
    }
    ok = ok && count == tree_size && sorted_sum == key_sum;
    checksum = checksum * 3 + sorted[round % tree_size];
  }
  return bench_finish("treesort", checksum, ok);
}
