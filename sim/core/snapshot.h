// Snapshots of the whole machine: the state file behind --save-state and
// --load-state, and the RAM page helpers debugger checkpoints share.
//
// A state file is little-endian binary: the magic "BOARDSIM-STATE" and a
// format version, a fingerprint of the image the run started from, the
// machine state field by field, every RAM page that is not all zero (index
// and 4 KiB), and an FNV-1a checksum of everything before it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "elf_loader.h"
#include "machine.h"

namespace boardsim {

inline constexpr uint32_t kStatePageSize = 4096;
inline constexpr uint32_t kStateFormatVersion = 1;

// Identifies an image by its entry point and loadable segments.
uint64_t image_fingerprint(const ElfImage& image);

// Both return an empty string on success, else a one-line reason.
std::string save_state_file(const Machine& machine, uint64_t fingerprint, const std::string& path);
std::string load_state_file(Machine& machine, uint64_t fingerprint, const std::string& path);

// The same in memory: a state file's bytes, and loading from them.
std::vector<uint8_t> state_file_bytes(const Machine& machine, uint64_t fingerprint);
std::string load_state_bytes(Machine& machine, uint64_t fingerprint, std::span<const uint8_t> data);

// Calls `visit(index)` for every 4 KiB RAM page (index from the start of
// RAM) that the host has provided memory for; others read as zero.
void for_each_resident_page(const Ram& ram, const std::function<void(uint32_t)>& visit);
bool page_is_zero(const uint8_t* page);

}  // namespace boardsim
