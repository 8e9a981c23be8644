#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "phrasen.h"

namespace {

std::map<int, int> gender_counts(const substantive* table, int size) {
  std::map<int, int> counts;
  for (int i = 0; i < size; ++i) ++counts[table[i].sex];
  return counts;
}

TEST(Tables, SizesAndGenders) {
  EXPECT_EQ(std::size(art), 4u);
  EXPECT_EQ(std::size(namen), 98u);
  EXPECT_EQ(std::size(sachen), 123u);
  EXPECT_EQ(std::size(ad), 167u);
  EXPECT_EQ(std::size(verb), 76u);
  EXPECT_EQ(gender_counts(namen, 98), (std::map<int, int>{{1, 69}, {2, 27}, {3, 2}}));
  for (const auto& s : sachen) EXPECT_TRUE(s.sex >= 1 && s.sex <= 3) << s.subst;
}

TEST(Tables, ContinuationCodes) {
  std::map<int, int> codes;
  for (const auto& v : verb) ++codes[v.art];
  EXPECT_EQ(codes, (std::map<int, int>{{0, 1}, {1, 20}, {2, 24}, {3, 14}, {4, 4}, {5, 1}, {6, 1}, {7, 11}}));
}

TEST(Tables, TextsAreSingleLatin1Bytes) {
  EXPECT_STREQ(sachen[23].subst, "Stra\xdf" "e");
  EXPECT_EQ(std::strlen(sachen[23].subst), 6u);
  EXPECT_STREQ(ad[69].adj, "\xfc" "belriechend");
  EXPECT_EQ(std::strlen(ad[69].adj), 12u);
  EXPECT_STREQ(verb[9].verb_k, "i\xdft");
}

TEST(Tables, SpellingsAndDuplicatesAsStored) {
  EXPECT_STREQ(sachen[9].subst, "Telephon");
  EXPECT_STREQ(sachen[76].subst, "Kurzschlu\xdf");
  EXPECT_STREQ(ad[98].adj, "rauh");
  EXPECT_STREQ(ad[42].adj, "leis");
  EXPECT_STREQ(ad[136].adj, "obz\xf6n");
  EXPECT_STREQ(sachen[6].subst, sachen[87].subst);  // "Mund" twice
  EXPECT_STREQ(ad[140].adj, ad[143].adj);            // "unwürdig" twice
}

}  // namespace
