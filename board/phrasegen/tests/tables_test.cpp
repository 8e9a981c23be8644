/*
 * Checks the generator's word tables in two ways: entry by entry against a tab-separated
 * vocabulary file named by PHRASEGEN_VOCABULARY, and against facts written into the tests, such as
 * gender counts, continuation codes and exact bytes. The file is read into rows per table and its
 * UTF-8 text converted to ISO-8859-1. Rows are then compared by index, so the order of the entries
 * matters as much as their text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "phrasen.h"

namespace {

std::map<int, int> gender_counts(const substantive* table, int size) {
  std::map<int, int> counts;
  // A sex outside 1..3 gets a key of its own here, which makes the comparison with the expected
  // map fail.
  for (int i = 0; i < size; ++i) ++counts[table[i].sex];
  return counts;
}

// The golden vocabulary, one table name and its entries' fields per line.
std::map<std::string, std::vector<std::vector<std::string>>> golden_vocabulary() {
  std::map<std::string, std::vector<std::vector<std::string>>> tables;
  std::ifstream in(PHRASEGEN_VOCABULARY);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream columns(line);
    for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
    // The line is not empty at this point, so there is at least one field and front() is valid.
    const std::string table = fields.front();
    fields.erase(fields.begin());
    tables[table].push_back(fields);
  }
  return tables;
}

// The golden file is UTF-8; the tables hold the same letters as ISO-8859-1.
std::string latin1(const std::string& utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // Lead bytes 0xc2 and 0xc3 cover U+0080 to U+00FF. For 0xc3 0x9f, (3 << 6) | 0x1f gives the
    // single byte 0xdf.
    if ((c == 0xc2 || c == 0xc3) && i + 1 < utf8.size()) {
      bytes += static_cast<char>(((c & 0x03) << 6) | (utf8[++i] & 0x3f));
    } else {
      bytes += static_cast<char>(c);
    }
  }
  return bytes;
}

bool filled(const char* text) { return text != nullptr && text[0] != '\0'; }

TEST(Tables, EveryEntryIsFilledIn) {
  for (const char* a : art) EXPECT_TRUE(filled(a));
  for (const auto& n : namen) {
    EXPECT_TRUE(filled(n.subst));
    EXPECT_TRUE(n.sex >= 1 && n.sex <= 3) << (n.subst ? n.subst : "(null)");
  }
  for (const auto& s : sachen) EXPECT_TRUE(filled(s.subst));
  for (const auto& a : ad) EXPECT_TRUE(filled(a.adj));
  for (const auto& v : verb) EXPECT_TRUE(filled(v.verb_k) && filled(v.verb_gr));
  EXPECT_EQ(gender_counts(namen, 98), (std::map<int, int>{{1, 69}, {2, 27}, {3, 2}}));
}

TEST(Tables, VocabularyMatchesTheGoldenTable) {
  // A file that cannot be opened gives an empty map; operator[] then yields empty vectors and the
  // first size check fails.
  auto golden = golden_vocabulary();
  const auto& golden_art = golden["art"];
  const auto& golden_sachen = golden["sachen"];
  const auto& golden_ad = golden["ad"];
  const auto& golden_verb = golden["verb"];
  // The sizes must be asserted, not just expected, because the loops below index the golden rows
  // by table position.
  ASSERT_EQ(golden_art.size(), std::size(art)) << "golden file " << PHRASEGEN_VOCABULARY;
  ASSERT_EQ(golden_sachen.size(), std::size(sachen));
  ASSERT_EQ(golden_ad.size(), std::size(ad));
  ASSERT_EQ(golden_verb.size(), std::size(verb));
  // Building a std::string from a null pointer is undefined, so a null entry is compared as a
  // visible "(null)".
  auto text = [](const char* t) { return std::string(t ? t : "(null)"); };
  for (std::size_t i = 0; i < std::size(art); ++i)
    EXPECT_EQ(text(art[i]), latin1(golden_art[i].at(0))) << "art[" << i << "]";
  for (std::size_t i = 0; i < std::size(sachen); ++i) {
    EXPECT_EQ(text(sachen[i].subst), latin1(golden_sachen[i].at(0))) << "sachen[" << i << "]";
    EXPECT_EQ(sachen[i].sex, std::stoi(golden_sachen[i].at(1))) << "sachen[" << i << "]";
  }
  for (std::size_t i = 0; i < std::size(ad); ++i)
    EXPECT_EQ(text(ad[i].adj), latin1(golden_ad[i].at(0))) << "ad[" << i << "]";
  for (std::size_t i = 0; i < std::size(verb); ++i) {
    EXPECT_EQ(text(verb[i].verb_k), latin1(golden_verb[i].at(0))) << "verb[" << i << "]";
    EXPECT_EQ(text(verb[i].verb_gr), latin1(golden_verb[i].at(1))) << "verb[" << i << "]";
    EXPECT_EQ(verb[i].art, std::stoi(golden_verb[i].at(2))) << "verb[" << i << "]";
  }
}

TEST(Tables, ContinuationCodes) {
  std::map<int, int> codes;
  for (const auto& v : verb) ++codes[v.art];
  EXPECT_EQ(codes, (std::map<int, int>{{0, 1}, {1, 20}, {2, 24}, {3, 14}, {4, 4}, {5, 1}, {6, 1}, {7, 11}}));
}

TEST(Tables, TextsAreSingleLatin1Bytes) {
  // The literal is split because a hex escape takes every hex digit that follows: "\xdfe" would be
  // read as one escape. In "i\xdft" the t ends the escape by itself.
  EXPECT_STREQ(sachen[23].subst,
               "Stra\xdf"
               "e");
  EXPECT_EQ(std::strlen(sachen[23].subst), 6u);
  EXPECT_STREQ(ad[69].adj,
               "\xfc"
               "belriechend");
  EXPECT_EQ(std::strlen(ad[69].adj), 12u);
  EXPECT_STREQ(verb[9].verb_k, "i\xdft");
}

// Correcting a spelling or dropping a duplicate fails here; a removed entry would also shift the
// indexes after it.
TEST(Tables, SpellingsAndDuplicatesAsStored) {
  EXPECT_STREQ(sachen[9].subst, "Telephon");
  EXPECT_STREQ(sachen[76].subst, "Kurzschlu\xdf");
  EXPECT_STREQ(ad[98].adj, "rauh");
  EXPECT_STREQ(ad[42].adj, "leis");
  EXPECT_STREQ(ad[136].adj, "obz\xf6n");
  EXPECT_STREQ(sachen[6].subst, sachen[87].subst);  // "Mund" twice
  EXPECT_STREQ(ad[140].adj, ad[143].adj);           // "unwürdig" twice
}

}  // namespace
