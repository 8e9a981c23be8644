// The sentence builders on the host: with a fixed seed, the sentences must be
// exactly the text that the draws rand() % size give in their fixed order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "phrasen.h"

extern "C" int readchar(void) { return 'x'; }  // the builders read no key

namespace {

int draw(int size) { return std::rand() % size; }

std::string accusative_object(const substantive* table, int size) {
  static const char* const article[] = {"den", "die", "das"};
  const substantive& noun = table[draw(size)];
  const std::string adjective = ad[draw(167)].adj;
  return std::string(article[noun.sex - 1]) + " " + adjective + (noun.sex == 1 ? "en " : "e ") + noun.subst;
}

// The next sentence, built from the tables in the documented draw order:
// subject, its adjective, verb, then the continuation's draws.
std::string expected_sentence(int* code) {
  static const char* const article[] = {"Der", "Die", "Das"};
  const substantive& subject = namen[draw(98)];
  std::string text =
      std::string("\n\n") + article[subject.sex - 1] + " " + ad[draw(167)].adj + "e " + subject.subst + " ";
  const verben& v = verb[draw(76)];
  text += std::string(v.verb_k) + " ";
  *code = v.art;
  switch (v.art) {
    case 1:
    case 3:
      text += accusative_object(sachen, 123);
      break;
    case 2:
    case 6:
      text += ad[draw(167)].adj;
      break;
    case 4:
    case 5:
      text += verb[draw(76)].verb_gr;
      break;
    case 7:
      text += accusative_object(namen, 98);
      break;
  }
  return text + ".";
}

// Two sentences in a row, so that a draw too many shows in the second.
std::string expected_sentences(unsigned seed, std::set<int>* codes_seen) {
  std::srand(seed);
  std::string text;
  for (int n = 0; n < 2; ++n) {
    int code = -1;
    text += expected_sentence(&code);
    codes_seen->insert(code);
  }
  return text;
}

std::string printed_sentences(unsigned seed) {
  std::srand(seed);
  testing::internal::CaptureStdout();
  satz_aus();
  satz_aus();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(Sentence, FollowsTheDrawOrderAndAgreesWithTheGenders) {
  std::set<int> codes_seen;
  for (unsigned seed = 1; seed <= 1000; ++seed) {
    const std::string expected = expected_sentences(seed, &codes_seen);
    ASSERT_EQ(printed_sentences(seed), expected) << "seed " << seed;
  }
  EXPECT_EQ(codes_seen, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
