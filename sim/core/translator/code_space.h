// The executable memory translated code lives in: one mapping, filled from
// the start and emptied as a whole, with the routines that enter and leave
// translated code at its beginning.
#pragma once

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
  static constexpr size_t kSize = 64u << 20;
  // Room a block may need at most (a page of stores with their side exits).
  static constexpr size_t kBlockRoom = 512u << 10;

  // Nothing is mapped unless `enabled`. `stop_count_offset`: where the
  // uint64_t stop count lies relative to the CpuState.
  CodeSpace(bool enabled, uint8_t* ram, int32_t stop_count_offset);
  ~CodeSpace();
  CodeSpace(const CodeSpace&) = delete;
  CodeSpace& operator=(const CodeSpace&) = delete;

  bool available() const { return base_ != nullptr; }
  bool full() const { return kSize - used_ < kBlockRoom; }
  uint8_t* next() const { return base_ + used_; }
  // Blocks start on 32-byte boundaries, where the host fetches code best.
  void commit(size_t bytes) { used_ = (used_ + bytes + 31) & ~size_t{31}; }
  // Forgets every block (nothing may run them any more).
  void clear() { used_ = start_; }

  const void* exit_routine() const { return exit_; }
  HostExit enter(CpuState& state, const void* code) const { return enter_(&state, code); }

  // Aims the rel32 field at `site` at `target`.
  static void aim(uint8_t* site, const void* target);

 private:
  using Enter = HostExit (*)(CpuState*, const void*);
  uint8_t* base_ = nullptr;
  size_t used_ = 0, start_ = 0;
  Enter enter_ = nullptr;
  const void* exit_ = nullptr;
};

}  // namespace boardsim::translator
