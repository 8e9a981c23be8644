// Host code for stretches of straight-line instructions.
//
// Compiled guest code is mostly long stretches of ALU instructions, loads
// and stores between branches. Dispatching each of them through its own
// indirect jump costs a mispredicted host branch far too often, so a page's
// stretches of at least kMinRun such instructions are translated, when the
// page is predecoded, into one piece of x86-64 code that works on the
// register file and RAM directly. Every entry of a stretch gets the address
// of its own part of that code, so a jump into the middle of a stretch runs
// the rest of it natively too.
//
// Translated are register instructions that cannot trap and loads and stores
// of bytes, halfwords and words. A load or store that is not a plain aligned
// RAM access (a device, a fault, a store into a page with predecoded code)
// returns to the interpreter before it, with everything before it done, and
// the interpreter executes it. A branch whose delay slot is a register
// instruction ends a stretch: both run in the host code, which hands the
// destination to the interpreter to enter the next block (a branch to itself
// goes back to the interpreter, which knows whether the program has ended).
// The code never leaves the block otherwise, so nothing can observe the state
// in the middle of it: instruction counting stays per block and every stop
// still falls on a block entry. Single steps never use the host code.
//
// Without x86-64, or when the host refuses an executable mapping, nothing is
// compiled and the interpreter runs every instruction itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace boardsim {

struct Decoded;

class NativeRuns {
 public:
  static constexpr unsigned kMinRun = 3;
  // Code for one page never needs more than this.
  static constexpr size_t kPageBudget = 96 * 1024;

  NativeRuns();
  ~NativeRuns();
  NativeRuns(const NativeRuns&) = delete;
  NativeRuns& operator=(const NativeRuns&) = delete;

  bool available() const { return arena_ != nullptr; }
  // False when the arena cannot take another page: the caller drops every
  // predecoded page (nothing may run the old code any more), then reset().
  bool has_room() const { return available() && capacity_ - used_ >= kPageBudget; }
  void reset() { used_ = 0; }

  // Compiles the stretches among entries[0..count) and sets their `native`;
  // entries[count] must be the page's end sentinel.
  void compile_page(Decoded* entries, unsigned count);

  static bool translatable(const Decoded& d);

 private:
  uint8_t* arena_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

}  // namespace boardsim
