/*
 * Checks parse_elf on images built byte by byte in memory, so that expected results follow from
 * known offsets. A valid 92-byte image is the base: the rejection cases damage fresh copies of it,
 * and the overlap cases add a second program header. Errors are matched as substrings of the
 * result's error text, so rewording a message in the loader can fail these tests. The last test
 * starts from an image on disk instead and checks the bounds of whatever still loads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "elf_loader.h"
#include "test_support.h"

namespace boardsim {
namespace {

// Stores the low byte first, whatever the host's byte order: 0xffff at 44 fills bytes 44 and 45.
// The vector must already reach that far, since indexing neither grows nor checks it.
void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f[at] = v & 0xFF;
  f[at + 1] = v >> 8;
}
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = (v >> (8 * i)) & 0xFF;
}

// A minimal image: ELF header, one program header, 8 bytes of code at
// 0x40000000 that occupy 16 bytes in memory.
std::vector<uint8_t> minimal_elf() {
  // Zero-filled, so fields not set below read as 0. The parts lie at 0, 52 and 84, and the file
  // ends at 92.
  std::vector<uint8_t> f(52 + 32 + 8, 0);
  // The literal is split because E is a hex digit and would otherwise be taken into the \x7f
  // escape.
  std::memcpy(f.data(),
              "\x7f"
              "ELF",
              4);
  f[4] = 1;  // 32-bit
  f[5] = 1;  // little-endian
  f[6] = 1;
  put16(f, 16, 2);  // executable
  put16(f, 18, 8);  // MIPS
  put32(f, 20, 1);
  put32(f, 24, 0x40000000);  // entry
  put32(f, 28, 52);          // program headers
  put16(f, 40, 52);
  put16(f, 42, 32);
  put16(f, 44, 1);
  put32(f, 52, 1);  // PT_LOAD
  put32(f, 56, 84);
  put32(f, 60, 0x40000000);
  put32(f, 64, 0x40000000);
  put32(f, 68, 8);
  put32(f, 72, 16);
  put32(f, 84, 0x1000ffff);  // b . (never run here)
  return f;
}

TEST(Loader, ReadsSegmentsAndEntry) {
  const ElfResult r = parse_elf(minimal_elf());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.image.entry, 0x40000000u);
  // Must stop the test on failure, since the lines below index segment 0.
  ASSERT_EQ(r.image.segments.size(), 1u);
  EXPECT_EQ(r.image.segments[0].vaddr, 0x40000000u);
  EXPECT_EQ(r.image.segments[0].bytes.size(), 8u);
  EXPECT_EQ(r.image.segments[0].memsz, 16u);
}

TEST(Loader, RejectsBadFilesWithClearMessages) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> corrupt;
    const char* message;
  };
  // Offsets from 52 on are program header fields: type 52, file offset 56, address 60, file size
  // 68, memory size 72. The numbers sit close to the limits: headers at 80 would end at 112 and
  // data at 90 would end at 98, both past 92. Address 0x3ffffff8 plus 16 bytes ends inside RAM but
  // starts below it, and 0xfffffff8 plus 16 wraps round to 8, so a check of the end address alone
  // would miss both.
  const Case cases[] = {
      {"magic", [](auto& f) { f[1] = 'X'; }, "not an ELF file"},
      {"empty", [](auto& f) { f.clear(); }, "not an ELF file"},
      {"short header", [](auto& f) { f.resize(30); }, "truncated ELF file"},
      {"64-bit", [](auto& f) { f[4] = 2; }, "64-bit ELF file, expected 32-bit"},
      {"big-endian", [](auto& f) { f[5] = 2; }, "big-endian ELF file, expected little-endian"},
      {"machine", [](auto& f) { put16(f, 18, 3); }, "machine 3, expected MIPS"},
      {"relocatable", [](auto& f) { put16(f, 16, 1); }, "not an ELF executable"},
      {"no program headers", [](auto& f) { put16(f, 44, 0); }, "no program headers"},
      {"headers past end", [](auto& f) { put32(f, 28, 80); }, "program headers beyond end of file"},
      {"huge header count", [](auto& f) { put16(f, 44, 0xffff); }, "program headers beyond end of file"},
      {"data past end", [](auto& f) { put32(f, 68 - 12, 90); }, "data beyond end of file"},
      {"filesz > memsz", [](auto& f) { put32(f, 72, 4); }, "file size larger than memory size"},
      {"below RAM", [](auto& f) { put32(f, 60, 0x3ffffff8); }, "lies outside RAM"},
      {"past RAM", [](auto& f) { put32(f, 60, 0x7ffffff8); }, "lies outside RAM"},
      {"wrapping", [](auto& f) { put32(f, 60, 0xfffffff8); }, "lies outside RAM"},
      {"entry outside", [](auto& f) { put32(f, 24, 0x1000); }, "entry point 0x00001000"},
      {"entry misaligned", [](auto& f) { put32(f, 24, 0x40000002); }, "entry point"},
      {"nothing loadable", [](auto& f) { put32(f, 52, 4); }, "no loadable segment"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = minimal_elf();
    c.corrupt(f);
    const ElfResult r = parse_elf(f);
    // An image that wrongly loads fails here too, provided its error text is empty, because no
    // message is then found.
    EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": got '" << r.error << "'";
  }
}

// The minimal image with a second program header: a segment of `memsz`
// bytes at `vaddr`, no file contents.
std::vector<uint8_t> with_second_segment(uint32_t vaddr, uint32_t memsz) {
  std::vector<uint8_t> f = minimal_elf();
  // Copied out first, because a vector must not be given a range of itself to insert.
  std::vector<uint8_t> header(f.begin() + 52, f.begin() + 84);
  f.insert(f.begin() + 84, header.begin(), header.end());
  put16(f, 44, 2);
  put32(f, 56, 116);  // the code moved behind the second header
  put32(f, 84 + 4, 116);
  put32(f, 84 + 8, vaddr);
  // With no file contents the segment takes only address space, so its file offset merely has to
  // stay within the file.
  put32(f, 84 + 16, 0);
  put32(f, 84 + 20, memsz);
  return f;
}

TEST(Loader, RejectsOverlappingSegments) {
  struct Case {
    const char* what;
    uint32_t vaddr, memsz;
    const char* error;  // nullptr: loads
  };
  // The first segment covers 0x40000000-0x4000000f.
  const Case cases[] = {
      {"same start", 0x40000000, 4,
       "loadable segments 0 (0x40000000-0x4000000f) and 1 (0x40000000-0x40000003) overlap"},
      {"last byte shared", 0x4000000f, 16,
       "loadable segments 0 (0x40000000-0x4000000f) and 1 (0x4000000f-0x4000001e)"},
      {"inside", 0x40000004, 4, "overlap"},
      {"covers the first", 0x40000000, 0x100, "overlap"},
      {"right behind", 0x40000010, 16, nullptr},
      {"further up", 0x40001000, 16, nullptr},
      {"empty inside", 0x40000004, 0, nullptr},
  };
  for (const Case& c : cases) {
    const ElfResult r = parse_elf(with_second_segment(c.vaddr, c.memsz));
    if (c.error) {
      EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": got '" << r.error << "'";
    } else {
      EXPECT_TRUE(r.ok()) << c.what << ": " << r.error;
    }
  }
  // Found whatever the order of the headers: the later segment lies lower.
  std::vector<uint8_t> f = with_second_segment(0x40000100, 0x10);
  // Moves the first segment to 0x40000108-0x40000117, so the two share 0x40000108-0x4000010f.
  put32(f, 60, 0x40000108);
  EXPECT_NE(parse_elf(f).error.find("and 1 (0x40000100-0x4000010f) overlap"), std::string::npos)
      << parse_elf(f).error;
}

TEST(Loader, MissingFile) {
  EXPECT_NE(read_elf_file("no/such/image.elf").error.find("cannot open"), std::string::npos);
}

// Every prefix and many corrupted copies of a real image either load with
// segments that lie in RAM and match the file, or give an error.
TEST(Loader, SurvivesTruncatedAndCorruptedImages) {
  std::ifstream in(test::image_path("branches"), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(parse_elf(good).ok());
  auto check = [](const std::vector<uint8_t>& f) {
    const ElfResult r = parse_elf(f);
    if (!r.ok()) return false;
    for (const ElfSegment& s : r.image.segments) {
      EXPECT_TRUE(Ram::contains(s.vaddr, s.memsz));
      EXPECT_LE(s.bytes.size(), s.memsz);
    }
    return true;
  };
  size_t loaded_prefixes = 0;
  // Every length up to 4096 is tried, then every 61st, which keeps the number of parses down for a
  // large image.
  for (size_t n = 0; n < good.size(); n += (n < 4096 ? 1 : 61)) {
    loaded_prefixes += check(std::vector<uint8_t>(good.begin(), good.begin() + n));
  }
  EXPECT_LT(loaded_prefixes, good.size() / 61);  // most prefixes lack the segment data
  // The fixed seed makes a failure repeatable. The shifts below skip the generator's low bits,
  // which repeat after short periods.
  uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> f = good;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1103515245 + 12345;
      const size_t at = (seed >> 8) % 128;  // the headers
      seed = seed * 1103515245 + 12345;
      f[at] = static_cast<uint8_t>(seed >> 16);
    }
    check(f);
  }
}

}  // namespace
}  // namespace boardsim
