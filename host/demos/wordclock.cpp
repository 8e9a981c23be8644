#include "wordclock.h"

#include <unistd.h>

#include <cerrno>

namespace wordclock {

unsigned char p[6789];
const int o[10] = {145, 1145, 1745, 2545, 3045, 4045, 4345, 5145, 5745, 6369};
int i, j, l;

namespace {

constexpr int stream_bits = 652 * 13;
constexpr int leaf_threshold = 59;
constexpr unsigned char tab = 9;

int stream_bit(int bit) {
  const unsigned char* pair = reinterpret_cast<const unsigned char*>(d) + 2 * (bit / 13);
  const int value = 91 * pair[0] + pair[1] - 3220;
  return (value >> (12 - bit % 13)) & 1;
}

int first_write_error = 0;

// One write call as a rule; the rest of a short write follows. After a
// failed write the announcement is lost, and nothing more is written.
void put(const void* bytes, int count) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0 && first_write_error == 0) {
    const ssize_t done = write(1, at, static_cast<unsigned>(count));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      first_write_error = done < 0 ? errno : EIO;
      return;
    }
    at += done;
    count -= static_cast<int>(done);
  }
}

}  // namespace

int output_error() { return first_write_error; }

void unpack() {
  j = 0;
  l = 0;
  for (i = 0; i < stream_bits; ++i) {
    const signed char c = static_cast<signed char>(t[l + stream_bit(i)]);
    if (c >= leaf_threshold) {
      if (j < o[0]) {
        p[j] = static_cast<unsigned char>(c - 61);
        j += 1;
      } else {
        p[j] = p[j + 1] = static_cast<unsigned char>(16 * (c - 59));
        j += 2;
      }
      l = 0;
    } else {
      p[j] = 0;
      l = leaf_threshold - c;
    }
  }
}

void e(int n, int k) {
  for (j = 0; n > 0; ++j)
    if (p[j] == tab) --n;
  if (n == 0)
    for (; p[j] != tab; ++j) put(p + o[p[j]], o[p[j] + 1] - o[p[j]]);
  const char fill = d[7];
  for (i = 0; i < o[k]; ++i) put(&fill, 1);
}

NumberWords number_words(int v) {
  if (v <= 12) return {v, -1};
  if (v < 20) return {v + 1, 26};
  if (v == 20) return {13, -1};
  if (v < 60) return {v / 10 + 11, v % 10 != 0 ? v % 10 : -1};
  return {17, -1};  // a leap second
}

namespace {

// A number is two words: the first with the short pause, the second (or the
// pause alone) with the longer one.
void add_number(std::vector<Spoken>& words, int v) {
  const NumberWords number = number_words(v);
  words.push_back({number.first, 0});
  words.push_back({number.second, 2});
}

}  // namespace

std::vector<Spoken> announcement(const std::tm& time) {
  std::vector<Spoken> words = {{21, 4}};
  add_number(words, time.tm_hour);
  words.push_back({22, 1});
  add_number(words, time.tm_min);
  words.push_back({23, 1});
  words.push_back({25, 0});
  add_number(words, time.tm_sec);
  words.push_back({24, 0});
  return words;
}

void announce(const std::tm& time) {
  for (const Spoken& spoken : announcement(time)) e(spoken.word, spoken.pause);
}

}  // namespace wordclock
