// Merge sort of a singly linked list of records (bottom-up, by merging runs
// of doubling length), new keys every round; the list must come out ordered,
// complete and with the same keys.
#include "check.h"

namespace {

constexpr int list_length = 4000;

struct Node {
  Node* next;
  uint32_t key;
  uint32_t payload;
};

Node nodes[list_length];

Node* merge(Node* a, Node* b, Node** tail) {
  Node head{nullptr, 0, 0};
  Node* end = &head;
  while (a && b) {
    if (b->key < a->key) end->next = b, end = b, b = b->next;
    else end->next = a, end = a, a = a->next;
  }
  end->next = a ? a : b;
  while (end->next) end = end->next;
  *tail = end;
  return head.next;
}

Node* sort(Node* list) {
  for (int run = 1;; run *= 2) {
    Node *result = nullptr, *result_tail = nullptr;
    int merges = 0;
    while (list) {
      Node* a = list;
      Node* cut = a;
      for (int i = 1; i < run && cut->next; ++i) cut = cut->next;
      Node* b = cut->next;
      cut->next = nullptr;
      cut = b;
      for (int i = 1; i < run && cut && cut->next; ++i) cut = cut->next;
      list = cut ? cut->next : nullptr;
      if (cut) cut->next = nullptr;
      Node* tail;
      Node* merged = merge(a, b, &tail);
      if (result_tail) result_tail->next = merged;
      else result = merged;
      result_tail = tail;
      ++merges;
    }
    list = result;
    if (merges <= 1) return list;
  }
}

}  // namespace

int main() {
  BenchRandom random{bench_seed()};
  bool ok = true;
  uint32_t checksum = 0;
  for (uint32_t round = 0; round < BENCH_SIZE; ++round) {
    uint32_t key_sum = 0;
    // Keys in a narrow range, so that equal keys occur; the list threaded
    // through the array in a scattered order (1237 is prime to the length).
    Node* list = nullptr;
    for (int k = 0; k < list_length; ++k) {
      Node& n = nodes[(k * 1237) % list_length];
      n = {list, random.next() % 20000, uint32_t(k)};
      key_sum += n.key;
      list = &n;
    }
    list = sort(list);
    int count = 0;
    uint32_t sorted_sum = 0, previous = 0;
    for (Node* n = list; n; n = n->next, ++count) {
      ok = ok && n->key >= previous;
      previous = n->key;
      sorted_sum += n->key;
    }
    ok = ok && sorted_sum == key_sum && count == list_length;
    checksum = checksum * 3 + uint32_t(count) + list->payload;
  }
  return bench_finish("listsort", checksum, ok);
}
