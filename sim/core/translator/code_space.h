// The executable memory translated code lives in: one mapping with the
// routines that enter and leave translated code at its beginning, and after
// them kRegions regions of equal size, filled one after the other as a ring.
// When the current region is full, the next one is reclaimed (the oldest
// code) and filled again; the translator forgets the blocks that were there.
//
// Where the host refuses memory that is writable and executable at once, the
// space is one memory file mapped twice: code is written (and its addresses
// handed out) in the writable view, and the host runs it in the executable
// one; only what jumps into the space from outside (enter, the indirect-jump
// table) needs the executable address, runnable().
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace boardsim {
struct CpuState;
}

namespace boardsim::translator {

// What translated code returns: its HostExitKind and, for a direct jump
// that is not linked yet, the site to link.
struct HostExit {
  uint64_t kind;
  uint8_t* site;
};

class CodeSpace {
 public:
  static constexpr size_t kDefaultSize = 64u << 20;
  static constexpr unsigned kRegions = 16;
  // Room a block may need at most (a page of stores with their side exits).
  static constexpr size_t kBlockRoom = 512u << 10;

  // Nothing is mapped unless `enabled`. `size`: bytes of the mapping (at
  // least a page per region). `stop_count_offset`: where the uint64_t stop
  // count lies relative to the CpuState.
  CodeSpace(bool enabled, size_t size, uint8_t* ram, int32_t stop_count_offset);
  ~CodeSpace();
  CodeSpace(const CodeSpace&) = delete;
  CodeSpace& operator=(const CodeSpace&) = delete;

  enum class Placement { WritableExecutable, TwoViews, Refused };
  bool available() const { return base_ != nullptr; }
  // How the space is mapped (Refused: the host gave no executable memory).
  Placement placement() const { return placement_; }
  // Where the host runs the code written at `code`.
  const void* runnable(const void* code) const { return static_cast<const uint8_t*>(code) + run_offset_; }
  // The written address of code the host runs at `pc`.
  const uint8_t* written(uintptr_t pc) const { return reinterpret_cast<const uint8_t*>(pc - run_offset_); }
  uint8_t* next() const { return base_ + used_; }
  // Bytes left in the current region, and the most a block may take.
  size_t room() const { return region_end(region_) - used_; }
  size_t block_room() const { return region_size_ < kBlockRoom ? region_size_ : kBlockRoom; }
  // Blocks start on 32-byte boundaries, where the host fetches code best.
  void commit(size_t bytes) { used_ = std::min((used_ + bytes + 31) & ~size_t{31}, region_end(region_)); }
  unsigned region() const { return region_; }
  // Goes on in the next region of the ring, whose code is given up: returns it.
  unsigned reclaim_next_region() {
    region_ = (region_ + 1) % kRegions;
    used_ = region_start(region_);
    return region_;
  }
  // Region that holds `code`.
  unsigned region_of(const void* code) const {
    return static_cast<unsigned>((static_cast<const uint8_t*>(code) - base_ - start_) / region_size_);
  }
  // Offset of a block's code from the first region, in 32-byte units:
  // blocks are told apart by it.
  size_t slot_of(const void* code) const { return (static_cast<const uint8_t*>(code) - base_ - start_) >> 5; }
  size_t slots() const { return (kRegions * region_size_) >> 5; }
  bool holds_block_code(const uint8_t* at) const {
    return base_ && at >= base_ + start_ && at < base_ + start_ + kRegions * region_size_;
  }
  // Forgets every block (nothing may run them any more).
  void clear() {
    region_ = 0;
    used_ = start_;
  }

  const void* exit_routine() const { return exit_; }
  HostExit enter(CpuState& state, const void* code) const { return enter_(&state, runnable(code)); }

  // Aims the rel32 field at `site` at `target`.
  static void aim(uint8_t* site, const void* target);

 private:
  using Enter = HostExit (*)(CpuState*, const void*);
  size_t region_start(unsigned r) const { return start_ + r * region_size_; }
  size_t region_end(unsigned r) const { return region_start(r) + region_size_; }

  uint8_t* base_ = nullptr;   // the writable view
  ptrdiff_t run_offset_ = 0;  // from the writable view to the executable one
  Placement placement_ = Placement::WritableExecutable;
  size_t size_ = 0, used_ = 0, start_ = 0, region_size_ = 0;
  unsigned region_ = 0;
  Enter enter_ = nullptr;
  const void* exit_ = nullptr;
};

}  // namespace boardsim::translator
