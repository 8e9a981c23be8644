#include "emitter.h"

#include <cstddef>
#include <list>
#include <optional>

#include "../cpu_state.h"
#include "../machine.h"
#include "register_use.h"

#if defined(__x86_64__)
#include <xbyak/xbyak.h>

#include "host_registers.h"
#endif

namespace boardsim::translator {

#if defined(__x86_64__)

namespace {

using namespace Xbyak;
using namespace Xbyak::util;
using K = HandlerKind;

constexpr int32_t reg_offset(unsigned r) { return static_cast<int32_t>(offsetof(CpuState, r) + 4 * r); }
constexpr int32_t kHi = offsetof(CpuState, hi), kLo = offsetof(CpuState, lo);
constexpr int32_t kPc = offsetof(CpuState, pc), kNpc = offsetof(CpuState, npc);
constexpr int32_t kInDelaySlot = offsetof(CpuState, in_delay_slot);
constexpr int32_t kExtraCycles = offsetof(CpuState, extra_cycles);
constexpr uint32_t kRamCheck = 0xC0000000;  // an offset from the RAM base with these bits is outside RAM

enum class Cond { E, NE, LE, G, L, GE };
enum class Alu { Add, Sub, And, Or, Xor };

// How a delay slot's side exit learns where the branch goes.
enum class Destination {
  None,        // not in a delay slot
  Constant,    // j, jal: the target
  Captured,    // already stored in CpuState::npc before the slot ran
  Deferred,    // the branch's operands are intact: evaluate the condition then
  InRegister,  // jr, jalr: the register with the destination is intact
};

class BlockEmitter : public CodeGenerator {
 public:
  BlockEmitter(const BlockPlan& plan, const EmitContext& context, uint8_t* at, size_t room,
               ExecutionCounts::BlockCounters* counters)
      : CodeGenerator(room, at),
        plan_(plan),
        context_(context),
        counters_(counters),
        map_(allocate_registers(plan)) {
    // A block that branches to itself runs round without leaving its host
    // registers: all of them are loaded on entry, and every exit writes back
    // everything the block writes, since an earlier round may have.
    loops_ = loops_to_itself(plan);
    if (loops_) {
      map_.live_in = map_.local;
      for (const Decoded* d : plan.body) dirty_ |= register_use(*d).writes;
    }
  }

  EmittedBlock emit() {
    EmittedBlock out;
    out.code = const_cast<uint8_t*>(getCurr());
    prologue();
    const unsigned n = static_cast<unsigned>(plan_.body.size());
    const unsigned straight = plan_.end == BlockPlan::End::Branch ? n - 2 : n;
    for (unsigned k = 0; k < straight; ++k) {
      if (plan_.joins_at(k)) {
        join(k);
        ++k;  // its delay slot
      } else {
        instruction(*plan_.body[k], k);
      }
    }
    switch (plan_.end) {
      case BlockPlan::End::Branch:
        branch(n - 2);
        break;
      case BlockPlan::End::Successor:
        write_back(dirty_);
        chain_jump(std::nullopt, plan_.next_pc);
        break;
      case BlockPlan::End::Interpret:
        jmp(side_exit(n), T_NEAR);
        break;
    }
    out_of_line(out);
    for (const FaultSite& f : fault_sites_) out.store_faults.push_back({f.store, f.exit->getAddress()});
    out.size = getSize();
    return out;
  }

 private:
  struct SideExit {
    Label label;
    unsigned index;
    RegisterSet dirty;
    Destination destination;
    uint32_t npc;  // for Destination::Constant
  };
  struct Stub {
    Label label;
    uint32_t target;
    size_t site_index;
  };
  struct FaultSite {
    const uint8_t* store;
    Label* exit;
  };
  struct Backward {  // the taken way of a conditional backward link
    Label label;
    Stub* stub;
  };

  // ---- guest registers ----------------------------------------------------
  bool in_host(unsigned r) const { return r >= 1 && r < 32 && map_.slot[r] != kInMemory; }
  static Reg32 host_register(int slot) { return host_register_of_slot(static_cast<unsigned>(slot)); }
  Reg32 host(unsigned r) const { return host_register(map_.slot[r]); }
  static bool writable(unsigned r) { return r >= 1 && r < 32; }

  // Calls f with the operand of guest register r (1-31): host register or memory.
  template <class F>
  void on(unsigned r, F&& f) {
    if (in_host(r)) f(host(r));
    else f(dword[rbx + reg_offset(r)]);
  }
  void read(const Reg32& dst, unsigned r) {
    if (r == 0 || r >= 32) {
      xor_(dst, dst);
      return;
    }
    if (in_host(r) && host(r) == dst) return;
    on(r, [&](const auto& op) { mov(dst, op); });
  }
  void write(unsigned r, const Reg32& src) {
    if (!writable(r)) return;
    dirty_ |= 1u << r;
    if (in_host(r) && host(r) == src) return;
    on(r, [&](const auto& op) { mov(op, src); });
  }
  void write_constant(unsigned r, uint32_t value) {
    if (!writable(r)) return;
    dirty_ |= 1u << r;
    on(r, [&](const auto& op) { mov(op, value); });
  }
  // Where to compute a result for guest register rd without clobbering
  // `keep`, which is still to be read.
  Reg32 accumulator(unsigned rd, unsigned keep = 0) const {
    return (in_host(rd) && rd != keep) ? host(rd) : eax;
  }
  // Before any exit: the per-block registers to memory, and the global ones
  // back where the block borrowed their host registers (moves only, so the
  // flags stay). The exit routine stores the global ones.
  void write_back(RegisterSet dirty) {
    const RegisterSet held = dirty & map_.local;
    for (unsigned r = 1; r < 32; ++r)
      if ((held >> r) & 1) mov(dword[rbx + reg_offset(r)], host(r));
    for (unsigned r = 1; r < 32; ++r)
      if ((map_.evicted >> r) & 1) mov(host_register(global_slot(r)), dword[rbx + reg_offset(r)]);
  }

  // ---- block entry and exits ----------------------------------------------
  // r12 counts instructions offset so that passing the stop count carries:
  // one add and one jump per block.
  void prologue() {
    add(r12, plan_.length);
    jc(too_long_, T_NEAR);
    if (counters_) count(counters_->entries);
    for (unsigned r = 1; r < 32; ++r)
      if ((map_.evicted >> r) & 1) mov(dword[rbx + reg_offset(r)], host_register(global_slot(r)));
    for (unsigned r = 1; r < 32; ++r)
      if ((map_.live_in >> r) & 1) mov(host(r), dword[rbx + reg_offset(r)]);
    L(loop_head_);
  }

  // Stop requests (from a signal handler, say) are seen where code can go
  // round: backward links, rounds of a loop and indirect jumps.
  void jump_if_stop_requested(Label& to) {
    cmp(byte[rbx + context_.stop_flag_offset], 0);
    jne(to, T_NEAR);
  }

  // The next round of a block that branches to itself, once the count allows.
  void loop_round() {
    Label leave;
    add(r12, plan_.length);
    jc(leave, T_NEAR);
    jump_if_stop_requested(leave);
    if (counters_) count(counters_->entries);
    jmp(loop_head_, T_NEAR);
    L(leave);
    sub(r12, plan_.length);
    write_back(dirty_);
    mov(dword[rbx + kPc], plan_.pc);
    mov(byte[rbx + kInDelaySlot], 0);
    return_with(HostExitKind::TooLong);
  }

  // Coverage: one more in a counter (rax and the flags are free where called).
  void count(uint64_t& counter) {
    mov(rax, reinterpret_cast<uintptr_t>(&counter));
    inc(qword[rax]);
  }
  void count_fall_through() {
    if (counters_ && counters_->branch_end) count(counters_->fell);
  }

  Label& side_exit(unsigned index) {
    side_exits_.push_back({Label(), index, dirty_, destination_, constant_npc_});
    return side_exits_.back().label;
  }

  void return_with(HostExitKind kind) {
    mov(eax, static_cast<uint32_t>(kind));
    jmp(context_.exit, T_NEAR);
  }

  // A jump to the block at `target`, through a patchable rel32; a backward
  // one first looks for a stop request.
  void chain_jump(std::optional<Cond> cond, uint32_t target) {
    stubs_.push_back({Label(), target, sites_.size()});
    Label& stub = stubs_.back().label;
    if (target > plan_.pc) {
      if (cond) jump_if(*cond, stub);
      else jmp(stub, T_NEAR);
      sites_.push_back(const_cast<uint8_t*>(getCurr()) - 4);
      return;
    }
    sites_.push_back(nullptr);
    if (!cond) {
      backward_link(stubs_.back());
      return;
    }
    backward_.push_back({Label(), &stubs_.back()});
    jump_if(*cond, backward_.back().label);
  }
  void backward_link(Stub& stub) {
    jump_if_stop_requested(stub.label);
    jmp(stub.label, T_NEAR);
    sites_[stub.site_index] = const_cast<uint8_t*>(getCurr()) - 4;
  }

  void out_of_line(EmittedBlock& out) {
    for (Backward& b : backward_) {
      L(b.label);
      backward_link(*b.stub);
    }
    L(too_long_);
    sub(r12, plan_.length);
    mov(dword[rbx + kPc], plan_.pc);
    mov(byte[rbx + kInDelaySlot], 0);
    return_with(HostExitKind::TooLong);
    for (SideExit& e : side_exits_) {
      L(e.label);
      if (counters_) count(counters_->exits[e.index]);
      if (e.destination == Destination::Constant) mov(dword[rbx + kNpc], e.npc);
      if (e.destination == Destination::Deferred) capture_destination();
      if (e.destination == Destination::InRegister) {
        read(eax, branch_->rs);
        mov(dword[rbx + kNpc], eax);
      }
      write_back(e.dirty);
      const bool slot = e.destination != Destination::None;
      mov(dword[rbx + kPc], plan_.pc_of(e.index));
      mov(byte[rbx + kInDelaySlot], slot ? 1 : 0);
      sub(r12, plan_.length - e.index);
      return_with(HostExitKind::Interpret);
    }
    out.sites.resize(sites_.size());
    for (Stub& s : stubs_) {
      L(s.label);
      out.sites[s.site_index] = {sites_[s.site_index], const_cast<uint8_t*>(getCurr())};
      mov(dword[rbx + kPc], s.target);
      mov(byte[rbx + kInDelaySlot], 0);
      mov(rdx, reinterpret_cast<uintptr_t>(sites_[s.site_index]));
      return_with(HostExitKind::Jump);
    }
  }

  // ---- conditions ---------------------------------------------------------
  void jump_if(Cond c, Label& to) {
    switch (c) {
      case Cond::E:
        je(to, T_NEAR);
        break;
      case Cond::NE:
        jne(to, T_NEAR);
        break;
      case Cond::LE:
        jle(to, T_NEAR);
        break;
      case Cond::G:
        jg(to, T_NEAR);
        break;
      case Cond::L:
        jl(to, T_NEAR);
        break;
      case Cond::GE:
        jge(to, T_NEAR);
        break;
    }
  }
  void move_if(Cond c, const Reg32& dst, const Reg32& src) {
    switch (c) {
      case Cond::E:
        cmove(dst, src);
        break;
      case Cond::NE:
        cmovne(dst, src);
        break;
      case Cond::LE:
        cmovle(dst, src);
        break;
      case Cond::G:
        cmovg(dst, src);
        break;
      case Cond::L:
        cmovl(dst, src);
        break;
      case Cond::GE:
        cmovge(dst, src);
        break;
    }
  }
  static Cond branch_condition(K kind) {
    switch (kind) {
      case K::beq:
        return Cond::E;
      case K::bne:
        return Cond::NE;
      case K::blez:
        return Cond::LE;
      case K::bgtz:
        return Cond::G;
      case K::bltz:
      case K::bltzal:
        return Cond::L;
      default:
        return Cond::GE;  // bgez, bgezal
    }
  }
  // Sets the flags for the branch's condition from its operands.
  void compare_branch() {
    const Decoded& b = *branch_;
    read(eax, b.rs);
    if ((handler_facts(b.kind) & kReadsRt) && b.rt != 0) on(b.rt, [&](const auto& op) { cmp(eax, op); });
    else test(eax, eax);
  }
  uint32_t branch_target() const { return branch_->imm; }
  uint32_t fall_through() const { return branch_->pc + 8; }
  // CpuState::npc = where the conditional branch goes.
  void capture_destination() {
    compare_branch();
    mov(ecx, fall_through());
    mov(edx, branch_target());
    move_if(branch_condition(branch_->kind), ecx, edx);
    mov(dword[rbx + kNpc], ecx);
  }

  // ---- branches -----------------------------------------------------------
  // An unconditional jump whose target's block follows in this one.
  void join(unsigned index) {
    const Decoded& b = *plan_.body[index];
    if (handler_facts(b.kind) & kWritesRa) write_constant(31, b.pc + 8);
    destination_ = Destination::Constant;
    constant_npc_ = b.imm;
    instruction(*plan_.body[index + 1], index + 1);
    destination_ = Destination::None;
  }

  void branch(unsigned index) {
    const Decoded& b = *plan_.body[index];
    const Decoded& slot = *plan_.body[index + 1];
    branch_ = &b;
    const uint32_t facts = handler_facts(b.kind);
    const bool indirect = facts & kIndirect;
    const bool conditional = facts & kConditional;
    if (indirect) {
      const bool kept =
          b.rs != 0 && !((register_use(slot).writes >> b.rs) & 1) && !((register_use(b).writes >> b.rs) & 1);
      read(eax, b.rs);
      cmp(eax, b.pc);  // a jump to itself: the interpreter sees whether the program ended
      je(side_exit(index), T_NEAR);
      if (!kept) mov(dword[rbx + kNpc], eax);
      if (facts & kWritesRd) write_constant(b.rd, fall_through());
      destination_ = kept ? Destination::InRegister : Destination::Captured;
    } else if (!conditional) {
      if (facts & kWritesRa) write_constant(31, fall_through());
      destination_ = Destination::Constant;
      constant_npc_ = b.imm;
    } else {
      const bool links = facts & kWritesRa;
      const RegisterSet sources = register_use(b).reads;
      const RegisterSet clobbered = register_use(slot).writes | (links ? (1u << 31) : 0);
      if (sources & clobbered) {
        capture_destination();
        destination_ = Destination::Captured;
      } else {
        destination_ = Destination::Deferred;
      }
      if (links) write_constant(31, fall_through());
    }
    instruction(slot, index + 1);
    const Destination how = destination_;
    destination_ = Destination::None;
    if (indirect) {
      if (how == Destination::InRegister) read(eax, b.rs);
      else mov(eax, dword[rbx + kNpc]);
      write_back(dirty_);
      indirect_jump();
      return;
    }
    if (!conditional || branch_target() == fall_through()) {
      if (conditional) count_fall_through();  // both ways lead on in sequence
      if (loops_) {
        loop_round();
        return;
      }
      write_back(dirty_);
      chain_jump(std::nullopt, branch_target());
      return;
    }
    if (how == Destination::Captured) cmp(dword[rbx + kNpc], branch_target());
    else compare_branch();
    const Cond taken = how == Destination::Captured ? Cond::E : branch_condition(b.kind);
    if (loops_) {
      Label next_round;
      jump_if(taken, next_round);
      write_back(dirty_);
      count_fall_through();
      chain_jump(std::nullopt, fall_through());
      L(next_round);
      loop_round();
      return;
    }
    write_back(dirty_);  // moves only: the flags stay
    chain_jump(taken, branch_target());
    count_fall_through();
    chain_jump(std::nullopt, fall_through());
  }

  // Looks the destination (in eax) up in the table of translated blocks.
  void indirect_jump() {
    Label miss;
    jump_if_stop_requested(miss);
    mov(ecx, eax);
    and_(ecx, context_.indirect_mask << 2);
    mov(rdx, reinterpret_cast<uintptr_t>(context_.indirect_table));
    cmp(dword[rdx + rcx * 4], eax);
    jne(miss, T_NEAR);
    jmp(qword[rdx + rcx * 4 + offsetof(IndirectEntry, code)]);
    L(miss);
    mov(dword[rbx + kPc], eax);
    mov(byte[rbx + kInDelaySlot], 0);
    xor_(edx, edx);
    return_with(HostExitKind::Jump);
  }

  // ---- ALU ----------------------------------------------------------------
  template <class Src>
  void alu(Alu a, const Reg32& d, const Src& src) {
    switch (a) {
      case Alu::Add:
        add(d, src);
        break;
      case Alu::Sub:
        sub(d, src);
        break;
      case Alu::And:
        and_(d, src);
        break;
      case Alu::Or:
        or_(d, src);
        break;
      case Alu::Xor:
        xor_(d, src);
        break;
    }
  }
  // Copies guest register `from` to `to` (move is an or or addu with $zero).
  void copy(unsigned to, unsigned from) {
    if (from == 0) {
      write_constant(to, 0);
      return;
    }
    const Reg32 acc = accumulator(to);
    read(acc, from);
    write(to, acc);
  }
  static bool commutes(Alu a) { return a != Alu::Sub; }
  void three(Alu a, const Decoded& d, bool invert = false) {
    if (!invert && d.rt == 0 && a != Alu::And) return copy(d.rd, d.rs);
    if (!invert && d.rs == 0 && (a == Alu::Add || a == Alu::Or || a == Alu::Xor)) return copy(d.rd, d.rt);
    if (invert && (d.rs == 0 || d.rt == 0)) {  // not: nor with $zero
      const Reg32 acc = accumulator(d.rd);
      read(acc, d.rs == 0 ? d.rt : d.rs);
      not_(acc);
      write(d.rd, acc);
      return;
    }
    if (!writable(d.rd)) return;
    if (commutes(a) && d.rd == d.rt && d.rd != d.rs && d.rs != 0 && in_host(d.rd)) {
      // rd op= rs, in place
      on(d.rs, [&](const auto& op) { alu(a, host(d.rd), op); });
      if (invert) not_(host(d.rd));
      write(d.rd, host(d.rd));
      return;
    }
    if (a == Alu::Add && in_host(d.rd) && in_host(d.rs) && in_host(d.rt) && d.rd != d.rs && d.rd != d.rt) {
      lea(host(d.rd), ptr[host(d.rs).cvt64() + host(d.rt).cvt64()]);
      write(d.rd, host(d.rd));
      return;
    }
    const Reg32 acc = accumulator(d.rd, d.rt);
    read(acc, d.rs);
    if (d.rt == 0) alu(a, acc, 0u);
    else on(d.rt, [&](const auto& op) { alu(a, acc, op); });
    if (invert) not_(acc);
    write(d.rd, acc);
  }
  void immediate(Alu a, const Decoded& d) {
    if (d.rs == 0) {  // li and friends
      write_constant(d.rt, a == Alu::And ? 0 : a == Alu::Sub ? 0 - d.imm : d.imm);
      return;
    }
    if (d.imm == 0 && a != Alu::And) return copy(d.rt, d.rs);
    if (a == Alu::Add && in_host(d.rt) && in_host(d.rs)) {  // one instruction instead of a move and an add
      lea(host(d.rt), ptr[host(d.rs).cvt64() + static_cast<int32_t>(d.imm)]);
      write(d.rt, host(d.rt));
      return;
    }
    const Reg32 acc = accumulator(d.rt);
    read(acc, d.rs);
    alu(a, acc, d.imm);
    write(d.rt, acc);
  }
  // add, sub, addi: a result that overflows leaves for the interpreter to trap.
  void trapping(Alu a, const Decoded& d, unsigned index, bool with_immediate) {
    read(eax, d.rs);
    if (with_immediate) alu(a, eax, d.imm);
    else if (d.rt == 0) alu(a, eax, 0u);
    else on(d.rt, [&](const auto& op) { alu(a, eax, op); });
    jo(side_exit(index), T_NEAR);
    write(with_immediate ? d.rt : d.rd, eax);
  }
  void set_less(const Decoded& d, bool is_signed, bool with_immediate) {
    read(eax, d.rs);
    if (with_immediate) cmp(eax, d.imm);
    else if (d.rt == 0) test(eax, eax);
    else on(d.rt, [&](const auto& op) { cmp(eax, op); });
    if (is_signed) setl(al);
    else setb(al);
    movzx(eax, al);
    write(with_immediate ? d.rt : d.rd, eax);
  }
  enum class Shift { Left, Right, Arithmetic };
  void shift_by(Shift s, const Reg32& r, const auto& count) {
    switch (s) {
      case Shift::Left:
        shl(r, count);
        break;
      case Shift::Right:
        shr(r, count);
        break;
      case Shift::Arithmetic:
        sar(r, count);
        break;
    }
  }
  void shift(Shift s, const Decoded& d, bool variable) {
    if (variable) {
      read(ecx, d.rs);  // x86 masks the count to 5 bits as MIPS does
      const Reg32 acc = accumulator(d.rd);
      read(acc, d.rt);
      shift_by(s, acc, cl);
      write(d.rd, acc);
      return;
    }
    const Reg32 acc = accumulator(d.rd);
    read(acc, d.rt);
    if (d.sa) shift_by(s, acc, static_cast<int>(d.sa));
    write(d.rd, acc);
  }

  // ---- multiply and divide ------------------------------------------------
  void multiply(const Decoded& d, bool is_signed) {
    read(eax, d.rs);
    read(ecx, d.rt);
    if (is_signed) imul(ecx);
    else mul(ecx);
    mov(dword[rbx + kLo], eax);
    mov(dword[rbx + kHi], edx);
    add(qword[rbx + kExtraCycles], Machine::kMultCycles);
  }
  void divide(const Decoded& d, bool is_signed) {
    Label by_zero, overflow, done;
    read(eax, d.rs);
    read(ecx, d.rt);
    test(ecx, ecx);
    jz(by_zero, T_NEAR);
    if (is_signed) {
      Label ordinary;
      cmp(ecx, -1);
      jne(ordinary);
      cmp(eax, 0x80000000);
      je(overflow, T_NEAR);
      L(ordinary);
      cdq();
      idiv(ecx);
    } else {
      xor_(edx, edx);
      div(ecx);
    }
    mov(dword[rbx + kLo], eax);
    mov(dword[rbx + kHi], edx);
    jmp(done, T_NEAR);
    L(by_zero);  // what the R3000 divider leaves
    mov(dword[rbx + kHi], eax);
    if (is_signed) {
      sar(eax, 31);  // 0 for a dividend >= 0, -1 below: LO = -1 or +1
      add(eax, eax);
      not_(eax);
    } else {
      mov(eax, 0xFFFFFFFF);
    }
    mov(dword[rbx + kLo], eax);
    if (is_signed) {
      jmp(done, T_NEAR);
      L(overflow);
      mov(dword[rbx + kLo], eax);
      mov(dword[rbx + kHi], 0);
    }
    L(done);
    add(qword[rbx + kExtraCycles], Machine::kDivCycles);
  }

  // ---- memory -------------------------------------------------------------
  // eax = the guest address rs + imm.
  void address(const Decoded& d) {
    if (d.rs == 0) mov(eax, d.imm);
    else if (in_host(d.rs) && d.imm == 0) mov(eax, host(d.rs));
    else if (in_host(d.rs)) lea(eax, ptr[host(d.rs).cvt64() + static_cast<int32_t>(d.imm)]);
    else {
      mov(eax, dword[rbx + reg_offset(d.rs)]);
      if (d.imm) add(eax, d.imm);
    }
  }
  // `offset` = address (in eax) - RAM base; leaves unless it is an aligned
  // RAM access. The access itself goes to [r15 + rax]: r15 is biased by the
  // RAM base, so the test is off the path of the address.
  void ram_offset(const Reg32& offset, unsigned size, Label& out) {
    lea(offset, ptr[rax - static_cast<int32_t>(Ram::kBase)]);
    test(offset, kRamCheck | (size - 1));
    jnz(out, T_NEAR);
  }
  // The instruction emitted next writes guest RAM: when it faults on a page
  // with predecoded code (read-only for the host), the fault handler sends
  // the code to `out`, the side exit before the store.
  void store_may_fault(Label& out) { fault_sites_.push_back({getCurr(), &out}); }
  // With store checks: leaves when the page at `offset` has any flag set.
  void check_store(const Reg32& offset, const Reg32& scratch, Label& out) {
    if (!context_.check_stores) return;
    mov(scratch, offset);
    shr(scratch, CodeCache::kPageShift);
    cmp(byte[scratch.cvt64() + static_cast<int32_t>(reinterpret_cast<uintptr_t>(context_.code_flags))], 0);
    jne(out, T_NEAR);
  }
  // ecx = the offset of rs + imm from the RAM base; leaves unless it is an
  // aligned RAM access. Returns where the access goes: with rs in a host
  // register, straight from it, so that the access need not wait for the
  // sum (the upper halves of host registers are zero, and a sum that wraps
  // round 32 bits never passes the test).
  RegExp ram_access(const Decoded& d, unsigned size, Label& out) {
    if (d.rs != 0 && in_host(d.rs)) {
      const Reg64 base = host(d.rs).cvt64();
      lea(ecx, ptr[base + (static_cast<int32_t>(d.imm) - static_cast<int32_t>(Ram::kBase))]);
      test(ecx, kRamCheck | (size - 1));
      jnz(out, T_NEAR);
      return r15 + base + static_cast<int32_t>(d.imm);
    }
    address(d);
    ram_offset(ecx, size, out);
    return r15 + rax;
  }
  void load(const Decoded& d, unsigned index, unsigned size, bool is_signed) {
    const RegExp where = ram_access(d, size, side_exit(index));
    if (!writable(d.rt)) return;
    const Reg32 dst = accumulator(d.rt);
    const auto at = [&](unsigned bytes) {
      return bytes == 1 ? byte[where] : bytes == 2 ? word[where] : dword[where];
    };
    if (size == 4) mov(dst, at(4));
    else if (is_signed) movsx(dst, at(size));
    else movzx(dst, at(size));
    write(d.rt, dst);
  }
  void store(const Decoded& d, unsigned index, unsigned size) {
    Label& out = side_exit(index);
    const RegExp where = ram_access(d, size, out);
    check_store(ecx, edx, out);
    if (d.rt == 0) {
      store_may_fault(out);
      if (size == 1) mov(byte[where], 0);
      else if (size == 2) mov(word[where], 0);
      else mov(dword[where], 0);
      return;
    }
    Reg32 value = edx;
    if (in_host(d.rt)) value = host(d.rt);
    else mov(edx, dword[rbx + reg_offset(d.rt)]);
    store_may_fault(out);
    if (size == 1) mov(byte[where], value.cvt8());
    else if (size == 2) mov(word[where], value.cvt16());
    else mov(dword[where], value);
  }
  // lwl, lwr, swl, swr: edx = offset of the aligned word, ecx = 8 * (address & 3).
  void partial_address(const Decoded& d, Label& out) {
    address(d);
    lea(edx, ptr[rax - static_cast<int32_t>(Ram::kBase)]);
    test(edx, kRamCheck);
    jnz(out, T_NEAR);
    mov(ecx, eax);
    and_(ecx, 3);
    shl(ecx, 3);
    and_(edx, ~3u);
  }
  void load_partial(const Decoded& d, unsigned index, bool left) {
    partial_address(d, side_exit(index));
    if (!writable(d.rt)) return;
    mov(edx, dword[r15 + rdx + static_cast<int32_t>(Ram::kBase)]);
    if (left) {  // rt = (rt & (0x00FFFFFF >> shift)) | (w << (24 - shift))
      mov(eax, 0x00FFFFFF);
      shr(eax, cl);
      on(d.rt, [&](const auto& op) { and_(eax, op); });
      neg(ecx);
      add(ecx, 24);
      shl(edx, cl);
    } else {  // rt = (rt & ~(0xFFFFFFFF >> shift)) | (w >> shift)
      mov(eax, 0xFFFFFFFF);
      shr(eax, cl);
      not_(eax);
      on(d.rt, [&](const auto& op) { and_(eax, op); });
      shr(edx, cl);
    }
    or_(eax, edx);
    write(d.rt, eax);
  }
  void store_partial(const Decoded& d, unsigned index, bool left) {
    Label& out = side_exit(index);
    partial_address(d, out);
    check_store(edx, eax, out);
    const Address word_at = dword[r15 + rdx + static_cast<int32_t>(Ram::kBase)];
    if (left) {  // w = (w & (0xFFFFFF00 << shift)) | (rt >> (24 - shift))
      mov(eax, 0xFFFFFF00);
      shl(eax, cl);
      store_may_fault(out);
      and_(word_at, eax);
      read(eax, d.rt);
      neg(ecx);
      add(ecx, 24);
      shr(eax, cl);
    } else {  // w = (w & ~(0xFFFFFFFF << shift)) | (rt << shift)
      mov(eax, 0xFFFFFFFF);
      shl(eax, cl);
      not_(eax);
      store_may_fault(out);
      and_(word_at, eax);
      read(eax, d.rt);
      shl(eax, cl);
    }
    or_(word_at, eax);
  }

  // ---- one instruction ----------------------------------------------------
  // A load or store as the instruction table describes it: direction, width,
  // sign extension, or the unaligned half it merges.
  void memory_access(const Decoded& d, unsigned index) {
    const OpInfo& info = op_info(static_cast<Op>(d.kind));
    const bool partial = info.has_any(kLeft | kRight);
    if (info.has(kLoad)) {
      if (partial) load_partial(d, index, info.has(kLeft));
      else load(d, index, info.access_size(), info.has(kSigned));
    } else {
      if (partial) store_partial(d, index, info.has(kLeft));
      else store(d, index, info.access_size());
    }
  }

  void instruction(const Decoded& d, unsigned index) {
    switch (d.kind) {
      case K::sll:
        shift(Shift::Left, d, false);
        break;
      case K::srl:
        shift(Shift::Right, d, false);
        break;
      case K::sra:
        shift(Shift::Arithmetic, d, false);
        break;
      case K::sllv:
        shift(Shift::Left, d, true);
        break;
      case K::srlv:
        shift(Shift::Right, d, true);
        break;
      case K::srav:
        shift(Shift::Arithmetic, d, true);
        break;
      case K::mfhi:
      case K::mflo: {
        const Reg32 acc = accumulator(d.rd);
        mov(acc, dword[rbx + ((handler_facts(d.kind) & kReadsHi) ? kHi : kLo)]);
        write(d.rd, acc);
        break;
      }
      case K::mthi:
      case K::mtlo:
        read(eax, d.rs);
        mov(dword[rbx + ((handler_facts(d.kind) & kWritesHi) ? kHi : kLo)], eax);
        break;
      case K::mult:
        multiply(d, true);
        break;
      case K::multu:
        multiply(d, false);
        break;
      case K::div:
        divide(d, true);
        break;
      case K::divu:
        divide(d, false);
        break;
      case K::add:
        trapping(Alu::Add, d, index, false);
        break;
      case K::sub:
        trapping(Alu::Sub, d, index, false);
        break;
      case K::addi:
        trapping(Alu::Add, d, index, true);
        break;
      case K::addu:
        three(Alu::Add, d);
        break;
      case K::subu:
        three(Alu::Sub, d);
        break;
      case K::and_:
        three(Alu::And, d);
        break;
      case K::or_:
        three(Alu::Or, d);
        break;
      case K::xor_:
        three(Alu::Xor, d);
        break;
      case K::nor:
        three(Alu::Or, d, true);
        break;
      case K::slt:
        set_less(d, true, false);
        break;
      case K::sltu:
        set_less(d, false, false);
        break;
      case K::slti:
        set_less(d, true, true);
        break;
      case K::sltiu:
        set_less(d, false, true);
        break;
      case K::addiu:
        immediate(Alu::Add, d);
        break;
      case K::andi:
        immediate(Alu::And, d);
        break;
      case K::ori:
        immediate(Alu::Or, d);
        break;
      case K::xori:
        immediate(Alu::Xor, d);
        break;
      case K::lui:
        write_constant(d.rt, d.imm);
        break;
      case K::lb:
      case K::lbu:
      case K::lh:
      case K::lhu:
      case K::lw:
      case K::lwl:
      case K::lwr:
      case K::sb:
      case K::sh:
      case K::sw:
      case K::swl:
      case K::swr:
        memory_access(d, index);
        break;
      default:
        break;  // nop; the planner keeps everything else out
    }
  }

  const BlockPlan& plan_;
  const EmitContext& context_;
  ExecutionCounts::BlockCounters* const counters_;
  RegisterMap map_;
  RegisterSet dirty_ = 0;
  bool loops_ = false;
  Label loop_head_;
  const Decoded* branch_ = nullptr;
  Destination destination_ = Destination::None;
  uint32_t constant_npc_ = 0;
  Label too_long_;
  std::list<SideExit> side_exits_;
  std::list<Stub> stubs_;
  std::list<Backward> backward_;
  std::vector<uint8_t*> sites_;
  std::vector<FaultSite> fault_sites_;
};

}  // namespace

EmittedBlock emit_block(const BlockPlan& plan, const EmitContext& context, uint8_t* at, size_t room,
                        ExecutionCounts::BlockCounters* counters) {
  try {
    BlockEmitter e(plan, context, at, room, counters);
    return e.emit();
  } catch (const Xbyak::Error&) {
    return {};
  }
}

#else  // no code generator for this host: CodeSpace is never available

EmittedBlock emit_block(const BlockPlan&, const EmitContext&, uint8_t*, size_t,
                        ExecutionCounts::BlockCounters*) {
  return {};
}

#endif

}  // namespace boardsim::translator
