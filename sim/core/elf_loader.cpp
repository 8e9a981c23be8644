/*
 * Turns the bytes of an ELF file into a list of segments ready to be placed in RAM, or into one
 * error message. read_elf_file collects the bytes and hands them to parse_elf, which checks the
 * header, then the program header table, then each loadable segment, and last the rules that need
 * the whole list: no overlap and a usable entry point. Each check relies on those before it,
 * because the field readers do no bounds checks of their own. The first failed check ends the
 * parse, and the result then carries no image.
 */
#include "elf_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "memory.h"

namespace boardsim {
namespace {

constexpr uint16_t kEtExec = 2;
constexpr uint16_t kEmMips = 8;
constexpr uint32_t kPtLoad = 1;
constexpr size_t kElfHeaderSize = 52;
constexpr size_t kProgramHeaderSize = 32;

uint16_t get16(std::span<const uint8_t> f, size_t at) {
  return static_cast<uint16_t>(f[at] | f[at + 1] << 8);
}
// The bytes are widened before the shift: a byte of 0x80 or more, shifted left by 24 as an int,
// would reach the sign bit.
uint32_t get32(std::span<const uint8_t> f, size_t at) {
  return static_cast<uint32_t>(f[at]) | static_cast<uint32_t>(f[at + 1]) << 8 |
         static_cast<uint32_t>(f[at + 2]) << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

ElfResult fail(std::string message) {
  ElfResult r;
  r.error = std::move(message);
  return r;
}

// The printed end is the last byte, so memsz must not be 0: vaddr 0x1000 with memsz 0x200 prints
// 0x00001000-0x000011ff.
std::string describe(unsigned index, uint32_t vaddr, uint32_t memsz) {
  return std::to_string(index) + " (" + hex(vaddr) + "-" + hex(vaddr + memsz - 1) + ")";
}

// Loading one segment over another would silently replace part of it, so an
// image whose loadable segments share any byte is refused.
std::string find_overlap(const std::vector<ElfSegment>& segments, const std::vector<unsigned>& indices) {
  std::vector<size_t> order(segments.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return segments[a].vaddr < segments[b].vaddr; });
  // Comparing neighbours is enough: if a segment reaches past the start of any later one, it also
  // reaches past the start of the one next to it.
  for (size_t k = 1; k < order.size(); ++k) {
    const ElfSegment& low = segments[order[k - 1]];
    const ElfSegment& high = segments[order[k]];
    // The sum is 64-bit so that it cannot wrap. Segments that merely touch, such as 0x1000 + 0x200
    // and 0x1200, pass.
    if (static_cast<uint64_t>(low.vaddr) + low.memsz > high.vaddr) {
      // The sort was by address; the message names the lower program header number first.
      const size_t first = std::min(order[k - 1], order[k]), second = std::max(order[k - 1], order[k]);
      return describe(indices[first], segments[first].vaddr, segments[first].memsz) + " and " +
             describe(indices[second], segments[second].vaddr, segments[second].memsz) + " overlap";
    }
  }
  return {};
}

}  // namespace

ElfResult parse_elf(std::span<const uint8_t> f) {
  // The literal is in two pieces because E is a hex digit and would otherwise be read as part of
  // the \x7f escape.
  if (f.size() < 4 || std::memcmp(f.data(),
                                  "\x7f"
                                  "ELF",
                                  4) != 0)
    return fail("not an ELF file");
  if (f.size() < kElfHeaderSize) return fail("truncated ELF file (header incomplete)");
  if (f[4] != 1)
    return fail(f[4] == 2 ? "64-bit ELF file, expected 32-bit" : "invalid ELF class, expected 32-bit");
  if (f[5] != 1)
    return fail(f[5] == 2 ? "big-endian ELF file, expected little-endian" : "invalid ELF byte order");
  const uint16_t machine = get16(f, 18);
  if (machine != kEmMips)
    return fail("ELF file for machine " + std::to_string(machine) + ", expected MIPS (8)");
  if (get16(f, 16) != kEtExec)
    return fail("not an ELF executable (type " + std::to_string(get16(f, 16)) + ")");

  const uint32_t entry = get32(f, 24);
  const uint32_t phoff = get32(f, 28);
  const uint16_t phentsize = get16(f, 42);
  const uint16_t phnum = get16(f, 44);
  if (phnum == 0) return fail("ELF file has no program headers");
  if (phentsize < kProgramHeaderSize) return fail("bad ELF program header size " + std::to_string(phentsize));
  // phoff is tested first so that the subtraction cannot wrap. Entries larger than 32 bytes are
  // accepted, as the loop steps by phentsize.
  if (phoff > f.size() || static_cast<uint64_t>(phnum) * phentsize > f.size() - phoff)
    return fail("truncated ELF file (program headers beyond end of file)");

  ElfResult result;
  result.image.entry = entry;
  std::vector<unsigned> indices;  // program header number of each kept segment
  for (unsigned i = 0; i < phnum; ++i) {
    const size_t ph = phoff + static_cast<size_t>(i) * phentsize;
    if (get32(f, ph) != kPtLoad) continue;
    const uint32_t offset = get32(f, ph + 4), vaddr = get32(f, ph + 8);
    const uint32_t filesz = get32(f, ph + 16), memsz = get32(f, ph + 20);
    const std::string name = "segment " + std::to_string(i);
    if (filesz > memsz) return fail(name + ": file size larger than memory size");
    if (offset > f.size() || filesz > f.size() - offset)
      return fail("truncated ELF file (" + name + " data beyond end of file)");
    // memsz 0 implies filesz 0 by now. Dropping empty segments here is what lets describe subtract
    // 1 from the size.
    if (memsz == 0) continue;
    if (!Ram::contains(vaddr, memsz))
      return fail(name + " at " + hex(vaddr) + " (" + std::to_string(memsz) + " bytes) lies outside RAM " +
                  hex(Ram::kBase) + "-" + hex(Ram::kBase + Ram::kSize - 1));
    ElfSegment seg;
    seg.vaddr = vaddr;
    seg.memsz = memsz;
    seg.bytes.assign(f.begin() + offset, f.begin() + offset + filesz);
    result.image.segments.push_back(std::move(seg));
    indices.push_back(i);
  }
  if (result.image.segments.empty()) return fail("ELF file has no loadable segment");
  if (std::string overlap = find_overlap(result.image.segments, indices); !overlap.empty())
    return fail("loadable segments " + overlap);
  if (!Ram::contains(entry, 4) || (entry & 3))
    return fail("entry point " + hex(entry) + " is not a word in RAM");
  return result;
}

ElfResult read_elf_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot open: " + std::string(std::strerror(errno)));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the value is kept first.
      const int error = errno;
      ::close(fd);
      return fail("cannot read: " + std::string(std::strerror(error)));
    }
    // The file ended before the size fstat reported. What was read is still parsed, and parse_elf
    // reports a truncation if it needs the rest.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return parse_elf(bytes);
}

}  // namespace boardsim
