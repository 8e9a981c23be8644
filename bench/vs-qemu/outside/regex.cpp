// A small backtracking regular-expression matcher (literals, ., [classes]
// with ranges and ^negation, the * + ? repeats, ^ and $ anchors) counting the
// lines of generated text each pattern matches; checked on a table of cases.
#include "check.h"

namespace {

// Length of the atom at p: a character, '.', or a bracketed class.
int atom_length(const char* p) {
  if (*p != '[') return 1;
  int n = 1;
  if (p[n] == '^') ++n;
  // A ] straight after [ or [^ is a member, not the end, so []x] has length 4.
  if (p[n] == ']') ++n;
  while (p[n] && p[n] != ']') ++n;
  // An unclosed class ends at the terminator, which is not counted, so callers do not step past
  // it.
  return p[n] ? n + 1 : n;
}

// Callers rule out the end of the text first, since a dot would accept the terminator too.
bool atom_matches(const char* p, char c) {
  if (*p == '.') return true;
  if (*p != '[') return *p == c;
  int n = 1;
  const bool negated = p[n] == '^';
  if (negated) ++n;
  bool found = false;
  // The flag lets a leading ] count as a member and must agree with atom_length on where the class
  // ends.
  for (bool first = true; p[n] && (p[n] != ']' || first); first = false) {
    // A hyphen makes a range only with a member after it; in [a-] it is an ordinary character.
    if (p[n + 1] == '-' && p[n + 2] && p[n + 2] != ']') {
      found = found || (c >= p[n] && c <= p[n + 2]);
      n += 3;
    } else {
      found = found || c == p[n];
      ++n;
    }
  }
  return found != negated;
}

// Matches at the start of s only and succeeds as soon as the pattern runs out, whatever text is
// left. Plain atoms loop; only repeats recurse.
bool match_here(const char* p, const char* s) {
  for (;;) {
    if (!*p) return true;
    // The dollar sign is an anchor only as the last character of the pattern; elsewhere it is a
    // literal.
    if (p[0] == '$' && !p[1]) return !*s;
    const int length = atom_length(p);
    const char repeat = p[length];
    if (repeat == '*' || repeat == '+' || repeat == '?') {
      const char* rest = p + length + 1;
      int count = 0;
      const int most = repeat == '?' ? 1 : 1 << 30;
      while (count < most && s[count] && atom_matches(p, s[count])) ++count;
      for (int least = repeat == '+' ? 1 : 0; count >= least; --count)
        if (match_here(rest, s + count)) return true;
      return false;
    }
    if (!*s || !atom_matches(p, *s)) return false;
    p += length, ++s;
  }
}

// An anchored pattern is tried at one place, others at each suffix. The loop tests the terminator
// after matching, so the empty suffix is tried too and x*y*z*$ matches an empty text.
bool matches(const char* pattern, const char* s) {
  if (*pattern == '^') return match_here(pattern + 1, s);
  do
    if (match_here(pattern, s)) return true;
  while (*s++);
  return false;
}

struct Case {
  const char* pattern;
  const char* text;
  bool expected;
};

constexpr Case cases[] = {
    {"abc", "xxabcxx", true},      {"^abc", "xabc", false},
    {"a.c$", "zzabc", true},       {"a.c$", "abcd", false},
    {"ab*c", "ac", true},          {"ab+c", "ac", false},
    {"ab+c", "abbbc", true},       {"colou?r", "color", true},
    {"colou?r", "colouur", false}, {"[0-9]+-[0-9]+", "x 12-345", true},
    {"^[^a-z]*$", "AB 12", true},  {"^[^a-z]*$", "AB c", false},
    {"[]x]", "a]b", true},         {"^.*q.*z$", "aqbbz", true},
    {"^.*q.*z$", "aqbbza", false}, {"x*y*z*$", "", true},
};

constexpr const char* patterns[] = {"qu[aeiou]+",    "^[a-f]+ [0-9]*x", "z.*z.*z",
                                    "[^aeiou ]e+d$", "ab?c*d",          "^t.*[0-9][0-9]$"};

constexpr int line_length = 48, lines = 256;
char text[lines][line_length + 1];

void make_text(BenchRandom& random) {
  const char alphabet[] = "abcdefqutxz eiou 0123456789";
  for (auto& line : text) {
    // Lengths run from 8 to 47, which leaves room for the terminator.
    const int length = 8 + int(random.next() % (line_length - 8));
    // The size less one excludes the terminator. Characters listed twice, such as e, u and the
    // space, come up twice as often.
    for (int i = 0; i < length; ++i) line[i] = alphabet[random.next() % (sizeof alphabet - 1)];
    line[length] = 0;
  }
}

}  // namespace

int main() {
  bool ok = true;
  for (const Case& c : cases) ok = ok && matches(c.pattern, c.text) == c.expected;
  BenchRandom random{bench_seed()};
  uint32_t checksum = 0;
  for (uint32_t round = 0; round < BENCH_SIZE; ++round) {
    if (round % 16 == 0) make_text(random);
    for (const char* pattern : patterns) {
      uint32_t count = 0;
      for (const auto& line : text) count += matches(pattern, line);
      checksum = checksum * 17 + count;
    }
  }
  return bench_finish("regex", checksum, ok);
}
