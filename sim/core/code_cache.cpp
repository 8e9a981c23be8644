#include "code_cache.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

#include "cpu_state.h"
#include "translator/translator.h"

namespace boardsim {
namespace {

// Facts that make an instruction do more than write its destination register.
constexpr uint32_t kMoreThanAWrite = kBranch | kLoad | kStore | kTrapsOverflow | kTrapsAlways | kNeedsCop0 |
                                     kWritesHi | kWritesLo | kWritesCp0 | kWritesRa;

// The code flags, preferably where a 32-bit address reaches them: with
// MAP_32BIT, or where the host does not know that flag, at free addresses
// below 2 GiB asked for one after the other.
uint8_t* map_code_flags() {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(__x86_64__)
  void* low = mmap(nullptr, CodeCache::kPages, PROT_READ | PROT_WRITE, flags | MAP_32BIT, -1, 0);
  if (low != MAP_FAILED) return static_cast<uint8_t*>(low);
  for (uintptr_t at = uintptr_t{1} << 30; at > CodeCache::kPages; at >>= 1) {
    low = mmap(reinterpret_cast<void*>(at), CodeCache::kPages, PROT_READ | PROT_WRITE,
               flags | MAP_FIXED_NOREPLACE, -1, 0);
    if (low == reinterpret_cast<void*>(at)) return static_cast<uint8_t*>(low);
    if (low != MAP_FAILED) munmap(low, CodeCache::kPages);  // a kernel that took the address as a mere hint
  }
#endif
  void* p = mmap(nullptr, CodeCache::kPages, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<uint8_t*>(p);
}

}  // namespace

void CodeCache::Unmap::operator()(uint8_t* p) const { munmap(p, kPages); }

bool CodeCache::code_flags_low() const {
  return reinterpret_cast<uintptr_t>(flags_.get()) + kPages <= uintptr_t{1} << 31;
}

Decoded predecode(uint32_t word, uint32_t pc) {
  if (word == 0) {
    Decoded nop{};
    nop.pc = pc;
    nop.kind = HandlerKind::nop;
    return nop;
  }
  const Instruction in = decode(word);
  const OpInfo& info = op_info(in.op);
  Decoded d{};
  d.pc = pc;
  d.rs = in.rs;
  d.rt = in.rt;
  d.rd = in.rd;
  d.sa = in.sa;
  d.kind = static_cast<HandlerKind>(in.op);
  switch (info.format) {
    case Format::ImmS:
    case Format::Mem:
      d.imm = static_cast<uint32_t>(in.simm());
      break;
    case Format::ImmU:
      d.imm = in.imm;
      break;
    case Format::Lui:
      d.imm = static_cast<uint32_t>(in.imm) << 16;
      break;
    case Format::Branch1:
    case Format::Branch2:
    case Format::Jump:
      d.imm = branch_target(in, pc);
      break;
    case Format::Coprocessor:
      d.imm = coprocessor_number(word);
      break;
    default:
      break;
  }
  const bool dest_rd = info.has(kWritesRd);
  const bool dest_rt = info.has(kWritesRt);
  const unsigned dest = dest_rd ? in.rd : in.rt;
  if ((dest_rd || dest_rt) && dest == 0) {
    if (!info.has_any(kMoreThanAWrite)) d.kind = HandlerKind::nop;  // writes $zero alone
    if (dest_rd) d.rd = CpuState::kSink;
    else d.rt = CpuState::kSink;
  }
  return d;
}

CodeCache::CodeCache(Ram& ram) : ram_(ram), pages_(new Page*[kPages]()), flags_(map_code_flags()) {}

CodeCache::~CodeCache() { invalidate_all(); }

CodeCache::Page* CodeCache::decode_page(uint32_t index) {
  if (live_pages_ >= kMaxPages) {
    while (!(flags_[next_victim_] & kCodePage)) next_victim_ = (next_victim_ + 1) % kPages;
    invalidate(Ram::kBase + (next_victim_ << kPageShift));
  }
  auto page = std::make_unique<Page>();
  const uint32_t vaddr = Ram::kBase + (index << kPageShift);
  page->vaddr = vaddr;
  uint16_t following = 0;  // blocklen of the entry after the current one
  const auto first_break = breakpoints_.lower_bound(vaddr);
  const bool has_breaks = first_break != breakpoints_.end() && *first_break < vaddr + (1u << kPageShift);
  for (int i = kPageWords - 1; i >= 0; --i) {
    const uint32_t pc = vaddr + 4 * i;
    constexpr uint32_t kBreakWord = 0x0000000D;
    const bool breaks = has_breaks && breakpoints_.contains(pc);
    Decoded d = predecode(breaks ? kBreakWord : ram_.read32(pc), pc);
    const bool branch = handler_facts(d.kind) & kBranch;
    d.blocklen = branch ? 2 : static_cast<uint16_t>(1 + following);
    following = d.blocklen;
    page->entries[i] = d;
  }
  Decoded& end = page->entries[kPageWords];
  end = Decoded{};
  end.pc = vaddr + (1u << kPageShift);
  end.kind = HandlerKind::page_end;
  for (Decoded& d : page->entries) d.handler = handlers_.normal[static_cast<int>(d.kind)];
  pages_[index] = page.get();
  flags_[index] |= kCodePage;
  update_protection(index);
  ++live_pages_;
  return page.release();
}

void CodeCache::invalidate(uint32_t addr) {
  const uint32_t index = (addr - Ram::kBase) >> kPageShift;
  if (Page* page = pages_[index]) {
    if (translator_) translator_->drop_page(page->entries, kPageWords);
    retired_.emplace_back(page);
    pages_[index] = nullptr;
    flags_[index] &= ~kCodePage;
    --live_pages_;
  }
  update_protection(index);
}

// With host code, translated stores into predecoded code are caught by
// faults; stores into watched pages by checks that translated code has while
// watches are set (Translator::set_store_checks), since faults on a page of
// busy data would cost more than the checks.
void CodeCache::update_protection(uint32_t index) {
  if (translator_ && (flags_[index] & kCodePage)) ram_.protect_page(index);
  else ram_.unprotect_page(index);
}

void CodeCache::set_watched(uint32_t page_index, bool on) {
  flags_[page_index] =
      static_cast<uint8_t>(on ? flags_[page_index] | kWatchedPage : flags_[page_index] & ~kWatchedPage);
  update_protection(page_index);
}

void CodeCache::write_flagged(uint32_t offset, const void* bytes, unsigned size) {
  const uint32_t index = offset >> kPageShift;
  ram_.unprotect_page(index);
  std::memcpy(ram_.host() + offset, bytes, size);
  update_protection(index);
}

void CodeCache::invalidate_all() {
  for (uint32_t i = 0; i < kPages && live_pages_ > 0; ++i) {
    if (flags_[i] & kCodePage) invalidate(Ram::kBase + (i << kPageShift));
  }
  release_retired();
  if (translator_) translator_->clear();
}

void CodeCache::set_breakpoint(uint32_t addr, bool on) {
  if (on ? breakpoints_.insert(addr).second : breakpoints_.erase(addr) > 0) invalidate(addr);
}

}  // namespace boardsim
