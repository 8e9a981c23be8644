// wordpack: packs the talking clock's vocabulary into the form the program
// unpacks. Writes a C++ source defining the packed stream `d` (1304
// printable characters, 652 base-91 pairs of 13 bits each) and the
// 26-character decoding tree `t`.
//
// Tree: inner node at even position t holds its two children at t (bit 0)
// and t + 1 (bit 1); a child entry below 59 points to the inner node at
// position 59 - entry, an entry of 59 or more is a leaf. In the word table a
// leaf c means the byte c - 61 (fragment numbers 0..8, tab 9), in the sound
// region the level c - 59.
//
// Usage: wordpack OUTPUT.cpp    write the packed data
//        wordpack --stats       show how many bits each part takes
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <queue>
#include <stdexcept>
#include <string>
#include <vector>

#include "wordclock_vocab.h"

namespace {

using namespace wordclock_vocab;

constexpr int pair_count = 652;
constexpr int bits_per_pair = 13;
constexpr int stream_bits = pair_count * bits_per_pair;
constexpr int tree_entries = 26;
constexpr int leaf_threshold = 59;
constexpr int tab = 9;
constexpr int fill_position = 7;
constexpr int sound_levels_room = (buffer_bytes - word_table_bytes) / 2;

int word_leaf(int byte) { return byte + 61; }
int sound_leaf(int level) { return level + leaf_threshold; }

// The leaves in unpacking order: the word table byte by byte, then the levels.
std::vector<int> vocabulary_leaves() {
  std::vector<int> leaves;
  for (const auto& word : words()) {
    for (int f : word) leaves.push_back(word_leaf(f));
    leaves.push_back(word_leaf(tab));
  }
  if (leaves.size() > static_cast<std::size_t>(word_table_bytes))
    throw std::runtime_error("the words need more than " + std::to_string(word_table_bytes) + " bytes");
  // Unused entries after the last word: empty words.
  leaves.resize(word_table_bytes, word_leaf(tab));
  for (int f = 0; f < fragment_count; ++f)
    for (int level : fragment_sound(f)) leaves.push_back(sound_leaf(level));
  return leaves;
}

struct Node {
  int leaf = -1;  // leaf character, or -1 for an inner node
  std::unique_ptr<Node> child[2];
  long weight = 0;
};

std::unique_ptr<Node> huffman_tree(const std::vector<int>& leaves) {
  std::map<int, long> counts;
  for (int leaf : leaves) ++counts[leaf];
  if (counts.size() > tree_entries / 2 + 1)
    throw std::runtime_error("more distinct leaves than a 26-entry tree holds");
  // Ties broken by creation order so that every build packs alike.
  using Item = std::pair<std::pair<long, int>, Node*>;
  auto later = [](const Item& a, const Item& b) { return a.first > b.first; };
  std::priority_queue<Item, std::vector<Item>, decltype(later)> queue(later);
  std::vector<std::unique_ptr<Node>> pool;
  int order = 0;
  for (const auto& [leaf, count] : counts) {
    auto node = std::make_unique<Node>();
    node->leaf = leaf;
    node->weight = count;
    queue.push({{count, order++}, node.get()});
    pool.push_back(std::move(node));
  }
  auto take = [&](Node* wanted) {
    for (auto& owned : pool)
      if (owned.get() == wanted) return std::move(owned);
    throw std::logic_error("node not in pool");
  };
  while (queue.size() > 1) {
    Node* a = queue.top().second;
    queue.pop();
    Node* b = queue.top().second;
    queue.pop();
    auto parent = std::make_unique<Node>();
    parent->weight = a->weight + b->weight;
    parent->child[0] = take(a);
    parent->child[1] = take(b);
    queue.push({{parent->weight, order++}, parent.get()});
    pool.push_back(std::move(parent));
  }
  return take(queue.top().second);
}

struct Layout {
  std::string table;                 // the 26 entries
  std::map<int, std::string> codes;  // leaf -> bit string
};

// Places the inner nodes breadth first at positions 0, 2, 4, ...; bit k of
// `flips` swaps the children of the k-th inner node.
Layout lay_out(const Node& root, unsigned flips) {
  std::vector<std::pair<const Node*, std::string>> inner = {{&root, ""}};
  Layout layout;
  for (std::size_t k = 0; k < inner.size(); ++k) {
    const auto [node, prefix] = inner[k];
    const bool swap = (flips >> k) & 1u;
    for (int bit = 0; bit < 2; ++bit) {
      const Node& child = *node->child[bit ^ swap];
      const std::string code = prefix + char('0' + bit);
      if (child.leaf >= 0) {
        layout.table += static_cast<char>(child.leaf);
        layout.codes[child.leaf] = code;
      } else {
        inner.push_back({&child, code});
        layout.table += static_cast<char>(leaf_threshold - 2 * static_cast<int>(inner.size() - 1));
      }
    }
  }
  // Entries a smaller tree leaves unused.
  layout.table.resize(tree_entries, static_cast<char>(leaf_threshold));
  return layout;
}

std::string encode(const std::vector<int>& leaves, const Layout& layout) {
  std::string bits;
  for (int leaf : leaves) bits += layout.codes.at(leaf);
  return bits;
}

// Fills the stream to its fixed length: extra levels after the last
// fragment, then the first bits of a code, which end inside the tree.
void pad(std::string& bits, std::size_t levels, const Layout& layout) {
  if (bits.size() > static_cast<std::size_t>(stream_bits))
    throw std::runtime_error("vocabulary needs " + std::to_string(bits.size()) + " bits, the stream holds " +
                             std::to_string(stream_bits));
  auto longest = std::max_element(layout.codes.begin(), layout.codes.end(), [](const auto& a, const auto& b) {
    return a.second.size() < b.second.size();
  });
  const std::string& code = longest->second;
  while (stream_bits - bits.size() >= code.size() && levels + 1 < sound_levels_room) {
    bits += code;
    ++levels;
  }
  const std::size_t rest = stream_bits - bits.size();
  if (rest >= code.size())
    throw std::runtime_error("vocabulary too small: " + std::to_string(rest) + " bits left unfilled");
  bits += code.substr(0, rest);
}

std::string pairs(const std::string& bits) {
  std::string out;
  for (int pair = 0; pair < pair_count; ++pair) {
    int value = 0;
    for (int bit = 0; bit < bits_per_pair; ++bit)
      value = 2 * value + (bits[pair * bits_per_pair + bit] - '0');
    out += static_cast<char>(value / 91 + 35);
    out += static_cast<char>(value % 91 + 35);
  }
  return out;
}

struct Packed {
  std::string stream;
  std::string tree;
};

// How far a fill character is from the silence inside the fragments; it may
// not equal a sound sample (a multiple of 16), so that pauses stay countable.
int fill_distance(char fill) {
  const int value = static_cast<unsigned char>(fill);
  return value % 16 == 0 ? 1 << 16 : std::abs(value - 16 * silent_level);
}

// Of all child orders, takes the one whose fill character (stream position
// 7) lies nearest the silent sample.
Packed pack() {
  const std::vector<int> leaves = vocabulary_leaves();
  const std::size_t levels = leaves.size() - word_table_bytes;
  const auto root = huffman_tree(leaves);
  Packed best;
  for (unsigned flips = 0; flips < (1u << (tree_entries / 2)); ++flips) {
    const Layout layout = lay_out(*root, flips);
    std::string bits = encode(leaves, layout);
    pad(bits, levels, layout);
    std::string stream = pairs(bits);
    if (best.stream.empty() ||
        fill_distance(stream[fill_position]) < fill_distance(best.stream[fill_position]))
      best = {std::move(stream), layout.table};
  }
  if (fill_distance(best.stream[fill_position]) >= 1 << 16)
    throw std::runtime_error("no child order gives a fill sample apart from the sound samples");
  return best;
}

// Bits per part of the vocabulary with the plain Huffman code, for tuning.
void print_stats() {
  const std::vector<int> leaves = vocabulary_leaves();
  const auto root = huffman_tree(leaves);
  const Layout layout = lay_out(*root, 0);
  for (const auto& [leaf, code] : layout.codes) std::cout << "leaf " << leaf << ": " << code << "\n";
  auto bits = [&](std::size_t from, std::size_t to) {
    std::size_t total = 0;
    for (std::size_t k = from; k < to; ++k) total += layout.codes.at(leaves[k]).size();
    return total;
  };
  std::size_t at = word_table_bytes;
  std::cout << "word table: " << bits(0, at) << " bits\n";
  for (int f = 0; f < fragment_count; ++f) {
    const std::size_t end = at + static_cast<std::size_t>(fragment_levels(f));
    std::cout << "fragment " << f << " (" << fragments()[f].meaning << "): " << bits(at, end) << " bits\n";
    at = end;
  }
  std::cout << "total: " << bits(0, leaves.size()) << " of " << stream_bits << " bits\n";
}

std::string literal(const std::string& text) {
  std::string out = "\"";
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (k > 0 && k % 96 == 0) out += "\"\n    \"";
    if (text[k] == '\\' || text[k] == '"') out += '\\';
    out += text[k];
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--stats") {
    print_stats();
    return 0;
  }
  if (argc != 2) {
    std::cerr << "usage: wordpack OUTPUT.cpp | --stats\n"
                 "Packs the talking clock's words and sound fragments into its stream and tree.\n";
    return 2;
  }
  try {
    const Packed packed = pack();
    std::ofstream out(argv[1]);
    out << "// Generated by wordpack from wordclock_vocab.cpp. Do not edit.\n"
           "#include \"wordclock.h\"\n\n"
           "namespace wordclock {\n\n"
           "const char d[] =\n    "
        << literal(packed.stream) << ";\n\nconst char t[] = " << literal(packed.tree)
        << ";\n\n}  // namespace wordclock\n";
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[1]);
  } catch (const std::exception& error) {
    std::cerr << "wordpack: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
