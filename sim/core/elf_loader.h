// Reads a board image: a 32-bit little-endian MIPS ELF executable whose
// loadable segments all lie in RAM. Every field is checked against the file
// size, so truncated or corrupted files give an error message, never a crash.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace boardsim {

struct ElfSegment {
  uint32_t vaddr = 0;
  std::vector<uint8_t> bytes;  // file contents; memsz - bytes.size() zeros follow
  uint32_t memsz = 0;
};

struct ElfImage {
  uint32_t entry = 0;
  std::vector<ElfSegment> segments;
};

struct ElfResult {
  ElfImage image;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

ElfResult parse_elf(std::span<const uint8_t> file);
ElfResult read_elf_file(const std::string& path);

}  // namespace boardsim
