// The talking clock's vocabulary in readable form: the words as lists of
// sound fragments, and the nine fragments as short tone recipes. The packing
// tool turns these into the program's packed stream and decoding tree.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace wordclock_vocab {

constexpr int fragment_count = 9;
constexpr int word_count = 27;
constexpr int word_table_bytes = 145;
// Byte offsets of the fragments in the unpacked buffer (fragment f spans
// bounds[f] up to bounds[f + 1]); the same numbers serve as pause lengths.
constexpr std::array<int, fragment_count + 1> bounds = {145,  1145, 1745, 2545, 3045,
                                                        4045, 4345, 5145, 5745, 6369};
constexpr int buffer_bytes = 6789;
constexpr int silent_level = 7;  // sample 112, next to the fill sample chosen by the packer
constexpr int lowest_level = 1;
constexpr int highest_level = 14;

// Every level lasts two samples.
constexpr int fragment_levels(int f) { return (bounds[f + 1] - bounds[f]) / 2; }

enum class Shape { square, triangle, noise, silence };

// A stretch of one sound: the period glides from `period_from` to
// `period_to` (in levels; ignored by noise and silence); `fade` lowers the
// amplitude to nothing by the end.
struct Segment {
  Shape shape;
  int levels;
  int amplitude = 0;
  int period_from = 0;
  int period_to = 0;
  bool fade = false;
};

struct Fragment {
  const char* meaning;
  std::vector<Segment> segments;  // the rest of the fragment is silence
};

const std::vector<Fragment>& fragments();
const std::vector<std::vector<int>>& words();  // fragment numbers of words 0..26

// Sound levels of fragment f, fragment_levels(f) of them.
std::vector<int> fragment_sound(int f);

}  // namespace wordclock_vocab
