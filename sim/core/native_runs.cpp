#include "native_runs.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "code_cache.h"
#include "cpu_state.h"
#include "machine.h"

namespace boardsim {

#if defined(__x86_64__)

namespace {

constexpr size_t kArenaSize = 64u << 20;

// Offsets from CpuState::r, the register the host code gets.
constexpr int32_t reg_offset(unsigned reg) { return static_cast<int32_t>(4 * reg); }
constexpr int32_t kHiOffset = static_cast<int32_t>(offsetof(CpuState, hi) - offsetof(CpuState, r));
constexpr int32_t kLoOffset = static_cast<int32_t>(offsetof(CpuState, lo) - offsetof(CpuState, r));
constexpr int32_t kExtraCyclesOffset =
    static_cast<int32_t>(offsetof(CpuState, extra_cycles) - offsetof(CpuState, r));

// x86-64 encoder for the few forms used here: 32-bit operations on eax, ecx,
// edx and the guest register file addressed through rdi; RAM through rsi,
// the code flags of its pages through rdx.
enum HostReg : uint8_t { kEax = 0, kEcx = 1, kEdx = 2 };

class Emitter {
 public:
  explicit Emitter(uint8_t* at) : p_(at) {}
  uint8_t* at() const { return p_; }

  // opcode reg, [rdi + disp] (or [rdi + disp], reg, depending on opcode)
  void mem(std::initializer_list<uint8_t> opcode, uint8_t reg, int32_t disp) {
    for (uint8_t b : opcode) byte(b);
    if (disp >= -128 && disp < 128) {
      byte(static_cast<uint8_t>(0x40 | (reg << 3) | 7));
      byte(static_cast<uint8_t>(disp));
    } else {
      byte(static_cast<uint8_t>(0x80 | (reg << 3) | 7));
      dword(static_cast<uint32_t>(disp));
    }
  }
  void load(HostReg r, int32_t disp) { mem({0x8B}, r, disp); }
  void store(HostReg r, int32_t disp) { mem({0x89}, r, disp); }
  // ALU eax, [rdi + disp]: add 03, or 0B, and 23, sub 2B, xor 33, cmp 3B.
  void alu_mem(uint8_t opcode, int32_t disp) { mem({opcode}, kEax, disp); }
  // ALU eax, imm32: /digit add 0, or 1, and 4, sub 5, xor 6, cmp 7.
  void alu_imm(uint8_t digit, uint32_t imm) {
    byte(0x81);
    byte(static_cast<uint8_t>(0xC0 | (digit << 3)));
    dword(imm);
  }
  // Shift eax: /digit shl 4, shr 5, sar 7; by an immediate or by cl.
  void shift_imm(uint8_t digit, uint8_t count) {
    byte(0xC1);
    byte(static_cast<uint8_t>(0xC0 | (digit << 3)));
    byte(count);
  }
  void shift_cl(uint8_t digit) {
    byte(0xD3);
    byte(static_cast<uint8_t>(0xC0 | (digit << 3)));
  }
  void not_eax() { bytes({0xF7, 0xD0}); }
  // eax = condition ? 1 : 0 after a cmp: setl 9C, setb 92.
  void set_eax(uint8_t condition) { bytes({0x0F, condition, 0xC0, 0x0F, 0xB6, 0xC0}); }
  void store_imm(int32_t disp, uint32_t imm) {
    mem({0xC7}, 0, disp);
    dword(imm);
  }
  // edx:eax = eax * [rdi + disp]: imul /5, mul /4.
  void widen_multiply(uint8_t digit, int32_t disp) { mem({0xF7}, digit, disp); }
  void add_qword_imm8(int32_t disp, uint8_t imm) {
    mem({0x48, 0x83}, 0, disp);
    byte(imm);
  }
  // Guest memory access at [rsi + rcx]: the opcode bytes with a ModRM that
  // names eax (or al/ax).
  void ram_access(std::initializer_list<uint8_t> opcode) {
    bytes(opcode);
    bytes({0x04, 0x0E});
  }
  // Forward conditional jump (ja 87, jne 85); returns where its offset goes.
  uint8_t* jump_if(uint8_t condition) {
    bytes({0x0F, condition});
    uint8_t* at = p_;
    dword(0);
    return at;
  }
  static void aim(uint8_t* offset_at, const uint8_t* target) {
    const auto rel = static_cast<uint32_t>(target - (offset_at + 4));
    std::memcpy(offset_at, &rel, 4);
  }
  void bytes(std::initializer_list<uint8_t> bs) {
    for (uint8_t b : bs) byte(b);
  }
  void dword(uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Ends a stretch at a branch: no entry, the destination from r8d.
  void return_destination() { bytes({0x31, 0xC0, 0x44, 0x89, 0xC2, 0xC3}); }  // xor eax,eax; mov edx,r8d; ret
  void return_pointer(const void* value) {
    bytes({0x48, 0xB8});  // mov rax, imm64
    uint64_t v;
    static_assert(sizeof(value) == sizeof(v));
    std::memcpy(&v, &value, sizeof v);
    for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    byte(0xC3);  // ret
  }

 private:
  void byte(uint8_t b) { *p_++ = b; }
  uint8_t* p_;
};

// Worst case: a store with its way back to the interpreter.
constexpr size_t kMaxInstructionBytes = 80;
constexpr size_t kRunEndBytes = 11;
static_assert(CodeCache::kPageWords * kMaxInstructionBytes + (CodeCache::kPageWords / 2 + 1) * kRunEndBytes <=
              NativeRuns::kPageBudget);

void emit_three(Emitter& e, const Decoded& d, uint8_t opcode) {
  e.load(kEax, reg_offset(d.rs));
  e.alu_mem(opcode, reg_offset(d.rt));
  e.store(kEax, reg_offset(d.rd));
}

void emit_immediate(Emitter& e, const Decoded& d, uint8_t digit) {
  e.load(kEax, reg_offset(d.rs));
  e.alu_imm(digit, d.imm);
  e.store(kEax, reg_offset(d.rt));
}

void emit_shift(Emitter& e, const Decoded& d, uint8_t digit, bool variable) {
  if (variable) e.load(kEcx, reg_offset(d.rs));  // x86 masks the count to 5 bits as MIPS does
  e.load(kEax, reg_offset(d.rt));
  if (variable) e.shift_cl(digit);
  else e.shift_imm(digit, d.sa);
  e.store(kEax, reg_offset(d.rd));
}

void emit_compare(Emitter& e, const Decoded& d, uint8_t condition, bool immediate) {
  e.load(kEax, reg_offset(d.rs));
  if (immediate) e.alu_imm(7, d.imm);
  else e.alu_mem(0x3B, reg_offset(d.rt));
  e.set_eax(condition);
  e.store(kEax, reg_offset(immediate ? d.rt : d.rd));
}

void emit_multiply(Emitter& e, const Decoded& d, uint8_t digit) {
  e.bytes({0x52});  // push rdx: it holds the code flags
  e.load(kEax, reg_offset(d.rs));
  e.widen_multiply(digit, reg_offset(d.rt));
  e.store(kEax, kLoOffset);
  e.store(kEdx, kHiOffset);
  e.bytes({0x5A});  // pop rdx
  e.add_qword_imm8(kExtraCyclesOffset, Machine::kMultCycles);
}

// Loads and stores of RAM run here; anything else (devices, faults, a store
// to a page with predecoded code) goes back to the interpreter before the
// instruction, which then executes it itself.
struct Bailout {
  std::vector<uint8_t*> jumps;
};

bool is_memory_access(HandlerKind k) {
  switch (k) {
    case HandlerKind::lb: case HandlerKind::lbu: case HandlerKind::lh: case HandlerKind::lhu: case HandlerKind::lw:
    case HandlerKind::sb: case HandlerKind::sh: case HandlerKind::sw:
      return true;
    default:
      return false;
  }
}

// Branches that end a stretch, with their delay slot.
bool is_branch(HandlerKind k) {
  switch (k) {
    case HandlerKind::beq: case HandlerKind::bne: case HandlerKind::blez: case HandlerKind::bgtz:
    case HandlerKind::bltz: case HandlerKind::bgez: case HandlerKind::bltzal: case HandlerKind::bgezal:
    case HandlerKind::j: case HandlerKind::jal: case HandlerKind::jr: case HandlerKind::jalr:
      return true;
    default:
      return false;
  }
}

bool links(HandlerKind k) {
  return k == HandlerKind::jal || k == HandlerKind::jalr || k == HandlerKind::bltzal || k == HandlerKind::bgezal;
}

// Leaves the branch's destination in r8d. The operands are read before the
// delay slot runs; a branch to itself goes back to the interpreter, which
// knows whether the program has ended.
void emit_branch(Emitter& e, const Decoded& d, Bailout& out) {
  const uint32_t fall_through = d.pc + 8;
  auto mov_r8 = [&](uint32_t v) {
    e.bytes({0x41, 0xB8});  // mov r8d, imm32
    e.dword(v);
  };
  auto conditional = [&](uint8_t cmov) {
    mov_r8(fall_through);
    e.bytes({0xB9});  // mov ecx, imm32 (flags unchanged)
    e.dword(d.imm);
    e.bytes({0x44, 0x0F, cmov, 0xC1});  // cmovcc r8d, ecx
  };
  auto compare_zero = [&] {
    e.load(kEax, reg_offset(d.rs));
    e.alu_imm(7, 0);
  };
  bool dynamic = false;
  switch (d.kind) {
    case HandlerKind::beq:
    case HandlerKind::bne:
      e.load(kEax, reg_offset(d.rs));
      e.alu_mem(0x3B, reg_offset(d.rt));
      conditional(d.kind == HandlerKind::beq ? 0x44 : 0x45);
      break;
    case HandlerKind::blez: compare_zero(); conditional(0x4E); break;
    case HandlerKind::bgtz: compare_zero(); conditional(0x4F); break;
    case HandlerKind::bltz: compare_zero(); conditional(0x4C); break;
    case HandlerKind::bgez: compare_zero(); conditional(0x4D); break;
    case HandlerKind::bltzal: compare_zero(); conditional(0x4C); break;
    case HandlerKind::bgezal: compare_zero(); conditional(0x4D); break;
    case HandlerKind::j:
    case HandlerKind::jal: mov_r8(d.imm); break;
    case HandlerKind::jr:
    case HandlerKind::jalr:
      e.mem({0x44, 0x8B}, 0, reg_offset(d.rs));  // mov r8d, [rdi + rs]
      dynamic = true;
      break;
    default: break;
  }
  // Before any register is written, so that the interpreter can redo it.
  if (dynamic || d.imm == d.pc) {
    e.bytes({0x41, 0x81, 0xF8});  // cmp r8d, pc
    e.dword(d.pc);
    out.jumps.push_back(e.jump_if(0x84));  // je
  }
  if (d.kind == HandlerKind::jalr) e.store_imm(reg_offset(d.rd), fall_through);
  if (d.kind == HandlerKind::jal || d.kind == HandlerKind::bltzal || d.kind == HandlerKind::bgezal)
    e.store_imm(reg_offset(31), fall_through);
}

void emit_ram_address(Emitter& e, const Decoded& d, unsigned size, Bailout& out) {
  e.load(kEax, reg_offset(d.rs));
  e.alu_imm(0, d.imm);
  e.bytes({0x8D, 0x88});  // lea ecx, [rax - RAM base]
  e.dword(0u - Ram::kBase);
  e.bytes({0x81, 0xF9});  // cmp ecx, RAM size - 1
  e.dword(Ram::kSize - 1);
  out.jumps.push_back(e.jump_if(0x87));
  if (size > 1) {
    e.bytes({0xA8, static_cast<uint8_t>(size - 1)});  // test al, size - 1
    out.jumps.push_back(e.jump_if(0x85));
  }
}

void emit_load(Emitter& e, const Decoded& d, unsigned size, std::initializer_list<uint8_t> opcode, Bailout& out) {
  emit_ram_address(e, d, size, out);
  e.ram_access(opcode);
  e.store(kEax, reg_offset(d.rt));
}

void emit_store(Emitter& e, const Decoded& d, unsigned size, std::initializer_list<uint8_t> opcode, Bailout& out) {
  emit_ram_address(e, d, size, out);
  e.bytes({0x89, 0xC8});                      // mov eax, ecx
  e.bytes({0xC1, 0xE8, CodeCache::kPageShift});  // shr eax, page shift
  e.bytes({0x80, 0x3C, 0x02, 0x00});          // cmp byte [rdx + rax], 0
  out.jumps.push_back(e.jump_if(0x85));
  e.load(kEax, reg_offset(d.rt));
  e.ram_access(opcode);
}

void emit(Emitter& e, const Decoded& d, Bailout& out) {
  constexpr uint8_t kSetLess = 0x9C, kSetBelow = 0x92;
  switch (d.kind) {
    case HandlerKind::sll: emit_shift(e, d, 4, false); break;
    case HandlerKind::srl: emit_shift(e, d, 5, false); break;
    case HandlerKind::sra: emit_shift(e, d, 7, false); break;
    case HandlerKind::sllv: emit_shift(e, d, 4, true); break;
    case HandlerKind::srlv: emit_shift(e, d, 5, true); break;
    case HandlerKind::srav: emit_shift(e, d, 7, true); break;
    case HandlerKind::addu: emit_three(e, d, 0x03); break;
    case HandlerKind::subu: emit_three(e, d, 0x2B); break;
    case HandlerKind::and_: emit_three(e, d, 0x23); break;
    case HandlerKind::or_: emit_three(e, d, 0x0B); break;
    case HandlerKind::xor_: emit_three(e, d, 0x33); break;
    case HandlerKind::nor:
      e.load(kEax, reg_offset(d.rs));
      e.alu_mem(0x0B, reg_offset(d.rt));
      e.not_eax();
      e.store(kEax, reg_offset(d.rd));
      break;
    case HandlerKind::slt: emit_compare(e, d, kSetLess, false); break;
    case HandlerKind::sltu: emit_compare(e, d, kSetBelow, false); break;
    case HandlerKind::slti: emit_compare(e, d, kSetLess, true); break;
    case HandlerKind::sltiu: emit_compare(e, d, kSetBelow, true); break;
    case HandlerKind::addiu: emit_immediate(e, d, 0); break;
    case HandlerKind::ori: emit_immediate(e, d, 1); break;
    case HandlerKind::andi: emit_immediate(e, d, 4); break;
    case HandlerKind::xori: emit_immediate(e, d, 6); break;
    case HandlerKind::lui: e.store_imm(reg_offset(d.rt), d.imm); break;
    case HandlerKind::mfhi:
      e.load(kEax, kHiOffset);
      e.store(kEax, reg_offset(d.rd));
      break;
    case HandlerKind::mflo:
      e.load(kEax, kLoOffset);
      e.store(kEax, reg_offset(d.rd));
      break;
    case HandlerKind::mthi:
      e.load(kEax, reg_offset(d.rs));
      e.store(kEax, kHiOffset);
      break;
    case HandlerKind::mtlo:
      e.load(kEax, reg_offset(d.rs));
      e.store(kEax, kLoOffset);
      break;
    case HandlerKind::mult: emit_multiply(e, d, 5); break;
    case HandlerKind::multu: emit_multiply(e, d, 4); break;
    case HandlerKind::lb: emit_load(e, d, 1, {0x0F, 0xBE}, out); break;
    case HandlerKind::lbu: emit_load(e, d, 1, {0x0F, 0xB6}, out); break;
    case HandlerKind::lh: emit_load(e, d, 2, {0x0F, 0xBF}, out); break;
    case HandlerKind::lhu: emit_load(e, d, 2, {0x0F, 0xB7}, out); break;
    case HandlerKind::lw: emit_load(e, d, 4, {0x8B}, out); break;
    case HandlerKind::sb: emit_store(e, d, 1, {0x88}, out); break;
    case HandlerKind::sh: emit_store(e, d, 2, {0x66, 0x89}, out); break;
    case HandlerKind::sw: emit_store(e, d, 4, {0x89}, out); break;
    case HandlerKind::nop: break;
    default:
      if (is_branch(d.kind)) emit_branch(e, d, out);
      break;
  }
}

}  // namespace

NativeRuns::NativeRuns() {
  void* p = mmap(nullptr, kArenaSize, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) return;
  arena_ = static_cast<uint8_t*>(p);
  capacity_ = kArenaSize;
}

NativeRuns::~NativeRuns() {
  if (arena_) munmap(arena_, capacity_);
}

bool NativeRuns::translatable(const Decoded& d) {
  switch (d.kind) {
    case HandlerKind::sll: case HandlerKind::srl: case HandlerKind::sra:
    case HandlerKind::sllv: case HandlerKind::srlv: case HandlerKind::srav:
    case HandlerKind::addu: case HandlerKind::subu: case HandlerKind::and_:
    case HandlerKind::or_: case HandlerKind::xor_: case HandlerKind::nor:
    case HandlerKind::slt: case HandlerKind::sltu: case HandlerKind::slti: case HandlerKind::sltiu:
    case HandlerKind::addiu: case HandlerKind::ori: case HandlerKind::andi: case HandlerKind::xori:
    case HandlerKind::lui: case HandlerKind::mfhi: case HandlerKind::mflo:
    case HandlerKind::mthi: case HandlerKind::mtlo: case HandlerKind::mult: case HandlerKind::multu:
    case HandlerKind::lb: case HandlerKind::lbu: case HandlerKind::lh: case HandlerKind::lhu: case HandlerKind::lw:
    case HandlerKind::sb: case HandlerKind::sh: case HandlerKind::sw:
    case HandlerKind::nop:
      return true;
    default:
      return false;
  }
}

void NativeRuns::compile_page(Decoded* entries, unsigned count) {
  if (!has_room()) return;
  unsigned i = 0;
  while (i < count) {
    if (!translatable(entries[i])) {
      ++i;
      continue;
    }
    unsigned end = i;
    while (end < count && translatable(entries[end])) ++end;
    // A branch with its delay slot ends the stretch, which then leaves its
    // block. A load or store in the slot that must go back to the
    // interpreter goes back before the branch, so the branch must not have
    // written a link register by then.
    const bool branch_end = end + 1 < count && is_branch(entries[end].kind) && translatable(entries[end + 1]) &&
                            (!is_memory_access(entries[end + 1].kind) || !links(entries[end].kind));
    if (branch_end) end += 2;
    if (branch_end || end - i >= kMinRun) {
      Emitter e(arena_ + used_);
      std::vector<std::pair<unsigned, Bailout>> bailouts;
      for (unsigned k = i; k < end; ++k) {
        // The last few entries are not worth a call of their own; the delay
        // slot, reached directly, is no delay slot.
        if (branch_end ? k + 1 < end : end - k >= kMinRun) entries[k].native = reinterpret_cast<NativeRun>(e.at());
        Bailout out;
        emit(e, entries[k], out);
        const bool slot = branch_end && k + 1 == end;
        if (!out.jumps.empty()) bailouts.emplace_back(slot ? k - 1 : k, std::move(out));
      }
      if (branch_end) e.return_destination();
      else e.return_pointer(&entries[end]);
      for (const auto& [k, out] : bailouts) {
        for (uint8_t* jump : out.jumps) Emitter::aim(jump, e.at());
        e.return_pointer(&entries[k]);
      }
      used_ = static_cast<size_t>(e.at() - arena_);
    }
    i = end;
  }
}

#else  // no host code generator for this architecture

NativeRuns::NativeRuns() = default;
NativeRuns::~NativeRuns() = default;
bool NativeRuns::translatable(const Decoded&) { return false; }
void NativeRuns::compile_page(Decoded*, unsigned) {}

#endif

}  // namespace boardsim
