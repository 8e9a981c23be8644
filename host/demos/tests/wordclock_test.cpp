/*
 * Compares the unpacked vocabulary with the definitions in vocab, then checks the wording of
 * chosen times and the samples written for them. The suite unpacks once, because the tests share p
 * and e reads its words and sounds from there. The last two tests run the whole program, once into
 * a pipe and once onto a full disk.
 */
#include "wordclock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "program_output.h"
#include "wordclock_vocab.h"

using namespace wordclock;
namespace vocab = wordclock_vocab;

namespace {

// The ten offsets in o bound fragments 0 to 8, which leaves 9 free to end a word.
constexpr unsigned char tab = 9;

// Everything written to descriptor 1 while `run` runs.
std::string written_by(const std::function<void()>& run) {
  // Text still buffered in stdout has to leave before descriptor 1 changes, or a later flush could
  // put it in the sink.
  std::fflush(stdout);
  FILE* sink = std::tmpfile();
  const int saved = dup(1);
  dup2(fileno(sink), 1);
  run();
  dup2(saved, 1);
  close(saved);
  std::string out;
  // Descriptor 1 shared its file offset with sink, so the position is now at the end of the
  // samples.
  std::rewind(sink);
  for (int c; (c = std::fgetc(sink)) != EOF;) out += static_cast<char>(c);
  std::fclose(sink);
  return out;
}

// The samples of word `word` followed by pause `pause`, from the definitions.
std::string expected_samples(int word, int pause) {
  std::string out;
  // A word of -1 adds no sound, only the pause. Each level appears twice, times 16, just as unpack
  // stores it.
  if (word >= 0)
    for (int f : vocab::words()[word])
      for (int level : vocab::fragment_sound(f)) out.append(2, static_cast<char>(16 * level));
  return out.append(o[pause], d[7]);
}

std::tm at(int hour, int minute, int second) {
  std::tm time{};
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

struct WordclockTest : ::testing::Test {
  static void SetUpTestSuite() { unpack(); }
};

}  // namespace

TEST_F(WordclockTest, UnpackingYieldsTheDefinedWords) {
  int entry = 0;
  std::vector<int> fragments;
  for (int k = 0; k < vocab::word_table_bytes; ++k) {
    if (p[k] != tab) {
      fragments.push_back(p[k]);
      continue;
    }
    // A tab closes an entry, and e finds word n by counting tabs, so the position of an entry is
    // its word number.
    if (entry < vocab::word_count) EXPECT_EQ(fragments, vocab::words()[entry]) << "word " << entry;
    else EXPECT_TRUE(fragments.empty()) << "unused entry " << entry;
    fragments.clear();
    ++entry;
  }
  EXPECT_GE(entry, vocab::word_count);
  EXPECT_TRUE(fragments.empty()) << "the word table must end with a tab";
}

TEST_F(WordclockTest, UnpackingYieldsTheDefinedSounds) {
  for (int f = 0; f < vocab::fragment_count; ++f) {
    const std::vector<int> levels = vocab::fragment_sound(f);
    // Neighbouring offsets bound a fragment: fragment 0 runs from 145 to 1145, which is 1000 bytes
    // or 500 doubled levels.
    ASSERT_EQ(static_cast<int>(2 * levels.size()), o[f + 1] - o[f]);
    for (std::size_t k = 0; k < levels.size(); ++k) {
      ASSERT_EQ(p[o[f] + 2 * k], 16 * levels[k]) << "fragment " << f << " level " << k;
      ASSERT_EQ(p[o[f] + 2 * k + 1], 16 * levels[k]) << "fragment " << f << " level " << k;
    }
  }
}

TEST_F(WordclockTest, FillSampleDiffersFromEverySoundSample) {
  // Sound samples are multiples of 16, so a fill value that is not one lets
  // ProgramWritesOnlySamples tell pauses from sound.
  EXPECT_NE(static_cast<unsigned char>(d[7]) % 16, 0);
}

TEST_F(WordclockTest, NumbersFollowTheWordScheme) {
  // The values sit on both sides of each branch limit; 34, for example, gives 34 / 10 + 11 = 14
  // and then 4.
  const struct {
    int value, first, second;
  } cases[] = {{0, 0, -1},  {7, 7, -1},  {12, 12, -1}, {13, 14, 26}, {15, 16, 26}, {19, 20, 26}, {20, 13, -1},
               {21, 13, 1}, {34, 14, 4}, {40, 15, -1}, {50, 16, -1}, {59, 16, 9},  {60, 17, -1}};
  for (const auto& c : cases) {
    const NumberWords words = number_words(c.value);
    EXPECT_EQ(words.first, c.first) << c.value;
    EXPECT_EQ(words.second, c.second) << c.value;
  }
}

TEST_F(WordclockTest, AnnouncementOrdersTheWords) {
  // A number without a second word still gets its -1 entry, since that entry carries the longer
  // pause.
  const std::vector<Spoken> midnight = {{21, 4}, {0, 0},  {-1, 2}, {22, 1}, {0, 0}, {-1, 2},
                                        {23, 1}, {25, 0}, {0, 0},  {-1, 2}, {24, 0}};
  EXPECT_EQ(announcement(at(0, 0, 0)), midnight);
  const std::vector<Spoken> afternoon = {{21, 4}, {14, 0}, {26, 2}, {22, 1}, {13, 0}, {-1, 2},
                                         {23, 1}, {25, 0}, {5, 0},  {-1, 2}, {24, 0}};
  EXPECT_EQ(announcement(at(13, 20, 5)), afternoon);
}

TEST_F(WordclockTest, PauseAloneWritesOnlyFillSamples) {
  EXPECT_EQ(written_by([] { e(-1, 2); }), std::string(1745, d[7]));
}

TEST_F(WordclockTest, AnnouncementWritesTheWordsSamples) {
  const std::tm time = at(13, 20, 5);
  std::string expected;
  for (const Spoken& spoken : announcement(time)) expected += expected_samples(spoken.word, spoken.pause);
  EXPECT_EQ(written_by([&] { announce(time); }), expected);
}

TEST_F(WordclockTest, ProgramWritesOnlySamples) {
  const std::string out = program_output(WORDCLOCK_BINARY, 1 << 20);
  std::size_t fill = 0;
  for (unsigned char sample : out) {
    if (sample == static_cast<unsigned char>(d[7])) ++fill;
    else ASSERT_EQ(sample % 16, 0) << "not a sound sample: " << int(sample);
  }
  // The pause selectors are the same for any time: 3045 + 5 * 145 + 3 * 1745 + 2 * 1145 = 11295.
  EXPECT_EQ(fill, 11295u);
}

TEST_F(WordclockTest, ProgramFailsWhenItsSamplesCannotBeWritten) {
  const FullDiskRun run = run_onto_full_disk(WORDCLOCK_BINARY);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "wordclock: cannot write standard output: No space left on device\n");
}
