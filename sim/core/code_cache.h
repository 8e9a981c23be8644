// Predecoded guest code, one 4 KiB guest page at a time. Each entry carries
// the address of its handler in the interpreter, its operands with immediates
// already extended, and the number of instructions left in its block (up to
// and including the delay slot of the next branch), which is how the
// interpreter counts instructions per block instead of per instruction.
// Entries where a block starts can get host code for the block (translator/).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "isa.h"
#include "memory.h"

namespace boardsim {

enum class HandlerKind : uint16_t {
#define BOARDSIM_KIND(name, mnemonic, format, flags) name,
  BOARDSIM_OPS(BOARDSIM_KIND)
#undef BOARDSIM_KIND
      nop,   // any instruction without effect
  page_end,  // sentinel after the last word of a page
  count_
};
inline constexpr int kHandlerKinds = static_cast<int>(HandlerKind::count_);

// The instruction table's facts (isa.h) of a handler's operation; nop and
// page_end have none.
constexpr uint32_t handler_facts(HandlerKind kind) {
  return kind < HandlerKind::nop ? op_info(static_cast<Op>(kind)).facts : 0;
}

namespace translator {
class Translator;
}

struct Decoded {
  const void* handler;  // entry when reached in sequence or by a jump
  const void* host;     // host code of the block starting here: null until translated
  uint32_t imm;         // extended immediate, or branch target
  uint32_t pc;
  uint8_t rs, rt, rd, sa;  // destination 0 is redirected to CpuState::kSink
  uint16_t blocklen;
  HandlerKind kind;
};
static_assert(sizeof(Decoded) == 32);

struct HandlerTable {
  const void* const* normal = nullptr;
  const void* const* delay_slot = nullptr;
};

// Builds the predecoded form of one instruction (handlers and blocklen aside).
Decoded predecode(uint32_t word, uint32_t pc);

class CodeCache {
 public:
  static constexpr unsigned kPageShift = 12;
  static constexpr unsigned kPageWords = 1u << (kPageShift - 2);
  static constexpr unsigned kPages = Ram::kSize >> kPageShift;
  // Predecoded pages kept at most (128 MiB of entries for 16 MiB of code);
  // past that, decoding a page drops another one, taken in address order
  // round RAM, so code of any size runs without ever dropping them all.
  static constexpr unsigned kMaxPages = 4096;

  struct Page {
    uint32_t vaddr;
    Decoded entries[kPageWords + 1];  // + page_end sentinel
  };

  explicit CodeCache(Ram& ram);
  ~CodeCache();

  void set_handlers(HandlerTable table) { handlers_ = table; }
  // Told about every page that is dropped; null detaches it. While one is
  // attached, predecoded pages are read-only for the host (Ram::protect_page),
  // so that translated code need not check its stores.
  void set_translator(translator::Translator* t) { translator_ = t; }

  // Entry for the instruction at pc; null when pc is misaligned or not in RAM.
  Decoded* lookup(uint32_t pc) {
    if ((pc & 3) || !Ram::contains(pc)) return nullptr;
    const uint32_t index = (pc - Ram::kBase) >> kPageShift;
    Page* page = pages_[index];
    if (!page) page = decode_page(index);
    return &page->entries[(pc >> 2) & (kPageWords - 1)];
  }

  // One byte per RAM page, non-zero while stores to the page need a look:
  // kCodePage while it is predecoded, kWatchedPage while a store watch
  // covers part of it. The execution paths test the byte as a whole.
  static constexpr uint8_t kCodePage = 1, kWatchedPage = 2;
  const uint8_t* code_flags() const { return flags_.get(); }
  void set_watched(uint32_t page_index, bool on);
  // Writes guest RAM at `offset` from its base in a page whose flags are set
  // (and which may be read-only for the host, see set_translator).
  void write_flagged(uint32_t offset, const void* bytes, unsigned size);

  // Debugger breakpoints: the word at a breakpoint decodes as `break`
  // while RAM keeps the guest's own word, so that guest reads see it and
  // guest stores to it are kept when the breakpoint goes.
  void set_breakpoint(uint32_t addr, bool on);
  bool has_breakpoint(uint32_t addr) const { return breakpoints_.contains(addr); }
  // True when the code flags lie in the lowest 2 GiB of the address space,
  // so that host code can address them with a 32-bit displacement.
  bool code_flags_low() const;

  void invalidate(uint32_t addr);
  void invalidate_all();
  // Frees pages invalidated while the interpreter may still have been on them.
  void release_retired() { retired_.clear(); }
  // True when retired pages wait to be freed: the interpreter should leave
  // its loop so that they can be.
  bool has_retired() const { return !retired_.empty(); }

 private:
  Page* decode_page(uint32_t index);
  void update_protection(uint32_t index);

  Ram& ram_;
  HandlerTable handlers_;
  translator::Translator* translator_ = nullptr;
  std::unique_ptr<Page*[]> pages_;
  struct Unmap {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], Unmap> flags_;
  std::vector<std::unique_ptr<Page>> retired_;
  unsigned live_pages_ = 0;
  uint32_t next_victim_ = 0;  // page index where the search for a page to drop goes on
  std::set<uint32_t> breakpoints_;
};

}  // namespace boardsim
