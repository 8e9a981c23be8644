// Talking clock: unpacks a vocabulary of sound fragments and announces a
// time as raw unsigned 8-bit samples on standard output.
#pragma once

#include <ctime>
#include <vector>

namespace wordclock {

extern const char d[];         // packed stream: 652 base-91 pairs, 13 bits each
extern const char t[];         // decoding tree, 26 entries
extern unsigned char p[6789];  // unpacked word table and sound fragments
extern const int o[10];        // fragment offsets in p, also pause lengths
extern int i, j, l;

void unpack();
// Writes word n (none if n < 0) and then the pause of selector k.
void e(int n, int k);

// The two words that tell the number v; the second is -1 when there is none.
struct NumberWords {
  int first;
  int second;
};
NumberWords number_words(int v);

// One call of e: a word (-1 for none) and its pause selector.
struct Spoken {
  int word;
  int pause;
  bool operator==(const Spoken&) const = default;
};

// The words that tell a broken-down time, in order: the opening word, the
// hour, minute and second, each number followed by its unit word.
std::vector<Spoken> announcement(const std::tm& time);
void announce(const std::tm& time);
// The errno of the first write to standard output that failed; 0 while every
// sample went out.
int output_error();

}  // namespace wordclock
