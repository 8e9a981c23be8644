// The instruction semantics, as one threaded interpreter: every handler ends
// by jumping straight to the next predecoded entry's handler (computed goto),
// with instruction counting and stop checks only where a block is entered.
//
// Each instruction has two handlers: the normal one, which continues with the
// next entry in sequence, and a delay-slot one, which continues at the branch
// target held in next_target. The Step instantiation runs the same bodies but
// returns after one instruction.
//
// Counting: on entering a block at entry E, icount_end grows by E->blocklen,
// the instructions up to the end of the block. Inside the block the count
// before entry X is icount_end - X->blocklen (- 1 in a delay slot), which is
// what every slow path writes back into CpuState before it runs.
//
// Coverage counting (when ExecutionCounts are attached) follows the same
// points: each run of instructions is reported where it starts with the count
// it will have reached at its end; Machine reconciles it with the exact state
// once the interpreter returns.
#include <cstring>

#include "machine.h"

// Handler macros aligned by hand; the formatter mangles computed gotos.
// clang-format off

#define BS_LIKELY(x) __builtin_expect(!!(x), 1)
#define BS_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace boardsim {

// Runs guest code from the position in CpuState and returns the reason for leaving, with position
// and count written back. Stepped means one instruction ran, BlockTooLong that the next block
// would take the count past block_stop_at_ and has not started. Event covers the rest: exceptions,
// stops, addresses without an entry, and instructions after which the caller has to look at the
// machine again. With export_tables no guest code runs.
template <bool Step>
Machine::Exit Machine::execute(bool export_tables) {
// Each op in BOARDSIM_OPS becomes one label address, so both tables follow the order of that list,
// and the kind of an entry has to follow it too because it is the index. An op added to the list
// needs a HANDLER below, or its label does not exist.
#define BS_LABEL(name, mnemonic, format, flags) &&op_##name,
#define BS_DS_LABEL(name, mnemonic, format, flags) &&ds_##name,
  // After the listed ops come two more kinds, nop and page end. The && is the address-of-label
  // operator, not a logical and: the expansion before it ends in a comma.
  static const void* const kNormal[kHandlerKinds] = {BOARDSIM_OPS(BS_LABEL) && op_nop, &&op_page_end};
  static const void* const kDelaySlot[kHandlerKinds] = {BOARDSIM_OPS(BS_DS_LABEL) && ds_nop, &&ds_page_end};
#undef BS_LABEL
#undef BS_DS_LABEL
  // Label addresses can be taken only inside the function that holds the labels, so the code cache
  // gets its tables through this call. The two instantiations have separate labels, and the
  // exported ones belong to the instantiation that was called.
  if (export_tables) {
    code_.set_handlers({kNormal, kDelaySlot});
    return Exit::Event;
  }

  CpuState& s = state_;
  // R and ram point straight at the machine's registers and memory, so writes through them need no
  // write-back. The position and icount in s lag behind while a block runs, and count only once a
  // SYNC macro or an exit path has written them.
  uint32_t* const R = s.r;
  uint8_t* const ram = ram_.host();
  const uint8_t* const code_flags = code_.code_flags();
  // Meaningful at this point only if a delay slot is pending; otherwise BRANCH sets it before it
  // is used.
  uint32_t next_target = s.npc;
  uint64_t icount_end;
  const void* host_code = nullptr;
  // Translated code runs whole blocks, so a single step must not enter it.
  const bool translate = !Step && translator_.available();
  ExecutionCounts* const counts = counts_;  // coverage: null when nobody counts

  // Done before the first lookup, while no Decoded pointer is held. A store into a code page still
  // reads ins after invalidating that page, and JUMP_FAR ends the run when something has been
  // retired, so the release waits for the next call.
  code_.release_retired();
  Decoded* ins = code_.lookup(s.pc);
  // JUMP_FAR and the delay-slot paths raise nothing when they find no entry: they store the
  // address and return, and the next call from that pc raises the fault here.
  if (!ins) {
    fetch_fault();
    return Exit::Event;
  }
  // blocklen counts from this entry to the end of its block, so starting in the middle works too.
  // With icount 100 and blocklen 5, icount_end is 105; two instructions on, blocklen is 3 and the
  // count before is 102. A pending delay slot is a run of one, whatever its blocklen says.
  icount_end = s.icount + (s.in_delay_slot ? 1 : ins->blocklen);
  if constexpr (!Step) {
    // Tested before any instruction runs, so the caller finds the position and count unchanged.
    // ENTER_BLOCK reads the limit again, so a new value takes effect at a later block entry.
    // Stepping does not look at it.
    if (icount_end > block_stop_at_.load(std::memory_order_relaxed)) return Exit::BlockTooLong;
  }
  if (counts) counts->open(s.pc, static_cast<unsigned>(icount_end - s.icount), icount_end);
  if constexpr (!Step) {
    // ins->handler is the normal handler, so the delay-slot one is found by kind.
    if (s.in_delay_slot) goto *kDelaySlot[static_cast<int>(ins->kind)];
    goto *ins->handler;
  } else {
    if (s.in_delay_slot) goto *kDelaySlot[static_cast<int>(ins->kind)];
    // ins->handler may lead into the other instantiation, and a computed goto must not enter
    // another function, so stepping uses its own table.
    goto *kNormal[static_cast<int>(ins->kind)];
  }

// ---- state write-back for slow paths -------------------------------------
#define COUNT_BEFORE() (icount_end - (kDs ? 1 : ins->blocklen))
// Leaves the state as if ins had not run. In a delay slot, npc keeps the branch target, so
// execution can resume at the slot. Exceptions, watch stops and the slow memory calls need this
// before they work with CpuState.
#define SYNC_BEFORE()                \
  do {                               \
    s.pc = ins->pc;                  \
    s.in_delay_slot = kDs;           \
    s.npc = next_target;             \
    s.icount = COUNT_BEFORE();       \
  } while (0)
// Leaves the state as if ins had just completed: a delay slot continues at the branch target, any
// other instruction at pc + 4. It does not suit a branch, which leaves a delay slot pending.
#define SYNC_AFTER()                                 \
  do {                                               \
    s.pc = kDs ? next_target : ins->pc + 4;          \
    s.in_delay_slot = false;                         \
    s.icount = COUNT_BEFORE() + 1;                   \
  } while (0)
// Ends the run after a completed instruction that may have changed what the following ones depend
// on, such as interrupt state or predecoded code. The instruction's results must be stored before
// it.
#define EXIT_AFTER()      \
  do {                    \
    SYNC_AFTER();         \
    return Exit::Event;   \
  } while (0)
// The state is written first because raise starts from it. A handler has to use this before it
// changes its destination: add leaves rd as it was when 0x7FFFFFFF + 1 overflows.
#define TRAP(...)          \
  do {                     \
    SYNC_BEFORE();         \
    raise(__VA_ARGS__);    \
    return Exit::Event;    \
  } while (0)

// ---- control flow ---------------------------------------------------------
// Enter the block at guest address t (after a delay slot or a page end).
#define ENTER_BLOCK(entry, t)                                                      \
  do {                                                                             \
    Decoded* const e_ = (entry);                                                   \
    if (counts) counts->enter(t);                                                  \
    if (translate) {                                                               \
      const void* h_ = e_->host;                                                   \
      if (translator_.cold(h_)) h_ = translator_.warm_up(e_);                      \
      if (translator::has_code(h_)) {                                              \
        s.pc = (t); /* as it stands if the code returns at once */                 \
        s.in_delay_slot = false;                                                   \
        s.icount = icount_end;                                                     \
        host_code = h_;                                                            \
        goto run_host;                                                             \
      }                                                                            \
    }                                                                              \
    icount_end += e_->blocklen;                                                    \
    if (BS_UNLIKELY(icount_end > block_stop_at_.load(std::memory_order_relaxed))) { \
      icount_end -= e_->blocklen;                                                  \
      s.pc = (t);                                                                  \
      s.in_delay_slot = false;                                                     \
      s.icount = icount_end;                                                       \
      return Exit::BlockTooLong;                                                   \
    }                                                                              \
    ins = e_;                                                                      \
    if (counts) counts->open(t, e_->blocklen, icount_end);                         \
    goto *ins->handler;                                                            \
  } while (0)
// Goes to a target that may lie on another page. The block before is complete, so icount_end is
// the exact count here. Without an entry for the target, or with retired code waiting to be
// released, the run ends with pc at the target and nothing of the new block counted.
#define JUMP_FAR(t)                     \
  do {                                  \
    const uint32_t tf_ = (t);           \
    Decoded* const df_ = code_.lookup(tf_); \
    if (!df_ || code_.has_retired()) {  \
      s.pc = tf_;                       \
      s.in_delay_slot = false;          \
      s.icount = icount_end;            \
      return Exit::Event;               \
    }                                   \
    ENTER_BLOCK(df_, tf_);              \
  } while (0)
// The mask tests two things at once: the same 4 KiB page, and the same low two bits as ins->pc,
// which means a word-aligned target. Entries of a page lie one per word, so the distance gives the
// entry without a lookup: from 0x1010 to 0x1004 is -12 bytes, hence ins - 3. The signed cast keeps
// backward jumps negative. Targets such as 0x1006 or 0x2000 fail the test and go through JUMP_FAR.
#define JUMP(t)                                                                    \
  do {                                                                             \
    const uint32_t t_ = (t);                                                       \
    if (BS_LIKELY(((t_ ^ ins->pc) & 0xFFFFF003u) == 0))                            \
      ENTER_BLOCK(ins + (static_cast<int32_t>(t_ - ins->pc) >> 2), t_);            \
    JUMP_FAR(t_);                                                                  \
  } while (0)
// In sequence there is neither counting nor a limit check, because both were done for the whole
// block on entry. ++ins needs no bounds test, as a page end entry follows the page's last
// instruction. After a delay slot, this is where the pending branch is completed.
#define NEXT()                   \
  do {                           \
    if constexpr (Step) {        \
      SYNC_AFTER();              \
      return Exit::Stepped;      \
    } else if (kDs) {            \
      JUMP(next_target);         \
    } else {                     \
      ++ins;                     \
      goto *ins->handler;        \
    }                            \
  } while (0)
// A branch executed as the delay slot of another: the first branch's target
// becomes this branch's delay slot.
#define BRANCH_FROM_SLOT(dest)                                                     \
  do {                                                                             \
    const uint32_t first_ = next_target;                                           \
    s.pc = first_;                                                                 \
    s.npc = (dest);                                                                \
    s.in_delay_slot = true;                                                        \
    s.icount = icount_end;                                                         \
    if constexpr (Step) return Exit::Stepped;                                      \
    Decoded* const d_ = code_.lookup(first_);                                      \
    if (!d_) return Exit::Event;                                                   \
    if (icount_end + 1 > block_stop_at_.load(std::memory_order_relaxed)) return Exit::BlockTooLong; \
    icount_end += 1;                                                               \
    if (counts) {                                                                  \
      counts->enter(first_);                                                       \
      counts->open(first_, 1, icount_end);                                         \
    }                                                                              \
    next_target = (dest);                                                          \
    ins = d_;                                                                      \
    goto *kDelaySlot[static_cast<int>(ins->kind)];                                                         \
  } while (0)
// dest_ is settled before the delay slot runs, so the slot may overwrite a register the branch
// compared. An untaken branch still runs its slot and goes to pc + 8: from 0x1000 that is 0x1008.
// A branch to itself that spin_confirmed accepts stops with pc still on the branch. A step returns
// between branch and slot, with npc holding the target for the next call.
#define BRANCH(cond, target)                                                       \
  do {                                                                             \
    const uint32_t dest_ = (cond) ? (target) : ins->pc + 8;                        \
    if (kDs) BRANCH_FROM_SLOT(dest_);                                              \
    if (BS_UNLIKELY(dest_ == ins->pc) && spin_confirmed(ins->pc)) {                \
      SYNC_BEFORE();                                                               \
      pending_stop_ = StopReason::Spin;                                            \
      return Exit::Event;                                                          \
    }                                                                              \
    next_target = dest_;                                                           \
    if constexpr (Step) {                                                          \
      s.pc = ins->pc + 4;                                                          \
      s.npc = dest_;                                                               \
      s.in_delay_slot = true;                                                      \
      s.icount = COUNT_BEFORE() + 1;                                               \
      return Exit::Stepped;                                                        \
    }                                                                              \
    ++ins;                                                                         \
    goto *kDelaySlot[static_cast<int>(ins->kind)];                                                         \
  } while (0)

// ---- memory -----------------------------------------------------------------
#define MEM_FAULT(status, code, a)                                                 \
  do {                                                                             \
    if ((status) == MemStatus::AddressError) raise(code, (a));                     \
    else raise(ExcCode::DBE);                                                      \
    return Exit::Event;                                                            \
  } while (0)
// The subtraction is unsigned, so an address below Ram::kBase wraps to a large offset and one
// comparison covers both ends. The casts extend by the type's own sign: byte 0x80 gives 0xFFFFFF80
// for lb and 0x80 for lbu. The slow path writes the state back before load_slow, since MEM_FAULT
// raises without doing so, and a fault leaves rt alone. After OkAttention the load is complete,
// but the run ends.
#define LOAD(type)                                                                 \
  do {                                                                             \
    const uint32_t a_ = R[ins->rs] + ins->imm;                                     \
    const uint32_t off_ = a_ - Ram::kBase;                                         \
    if (BS_LIKELY(off_ < Ram::kSize && (a_ & (sizeof(type) - 1)) == 0)) {          \
      type v_;                                                                     \
      std::memcpy(&v_, ram + off_, sizeof(type));                                  \
      R[ins->rt] = static_cast<uint32_t>(static_cast<int32_t>(v_));                \
    } else {                                                                       \
      uint32_t raw_ = 0;                                                           \
      SYNC_BEFORE();                                                               \
      const MemStatus st_ = load_slow(a_, sizeof(type), raw_);                     \
      if (st_ == MemStatus::AddressError || st_ == MemStatus::BusError)            \
        MEM_FAULT(st_, ExcCode::AdEL, a_);                                         \
      R[ins->rt] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<type>(raw_))); \
      if (st_ == MemStatus::OkAttention) EXIT_AFTER();                             \
    }                                                                              \
  } while (0)
// A store into a watched range: stop with the store not made.
#define WATCH_STOP(a, size)                                                        \
  do {                                                                             \
    if (store_watched((a), (size), COUNT_BEFORE())) {                              \
      SYNC_BEFORE();                                                               \
      return Exit::Event;                                                          \
    }                                                                              \
  } while (0)
// A store into a page that is watched or holds predecoded code (and may be
// read-only for the host): the watch may stop it, the predecoded code is
// dropped first, and the block left after it.
#define FLAGGED_STORE(flags, a, off, bytes, size)                                  \
  do {                                                                             \
    if ((flags) & CodeCache::kWatchedPage) WATCH_STOP((a), (size));                \
    if ((flags) & CodeCache::kCodePage) code_.invalidate(a);                       \
    code_.write_flagged((off), (bytes), (size));                                   \
    if ((flags) & CodeCache::kCodePage) EXIT_AFTER();                              \
  } while (0)
// A page without flags takes the plain copy. On a flagged page the watch test comes before any
// change, so that a stopped store can be run again later. After a store into a code page the run
// ends, because the entries following ins may no longer match memory. memcpy keeps host byte
// order, so byte and word accesses agree with the guest's only on a little-endian host.
#define STORE(type)                                                                \
  do {                                                                             \
    const uint32_t a_ = R[ins->rs] + ins->imm;                                     \
    const uint32_t off_ = a_ - Ram::kBase;                                         \
    if (BS_LIKELY(off_ < Ram::kSize && (a_ & (sizeof(type) - 1)) == 0)) {          \
      const uint8_t flags_ = code_flags[off_ >> CodeCache::kPageShift];            \
      const type v_ = static_cast<type>(R[ins->rt]);                               \
      if (BS_LIKELY(!flags_)) {                                                    \
        std::memcpy(ram + off_, &v_, sizeof(type));                                \
      } else {                                                                     \
        FLAGGED_STORE(flags_, a_, off_, &v_, sizeof(type));                        \
      }                                                                            \
    } else {                                                                       \
      SYNC_BEFORE();                                                               \
      const MemStatus st_ = store_slow(a_, sizeof(type), R[ins->rt]);              \
      if (st_ == MemStatus::AddressError || st_ == MemStatus::BusError)            \
        MEM_FAULT(st_, ExcCode::AdES, a_);                                         \
      if (st_ == MemStatus::OkAttention) EXIT_AFTER();                             \
    }                                                                              \
  } while (0)
// lwl/lwr/swl/swr work on the aligned word that holds the addressed byte.
#define PARTIAL(is_store, merge)                                                   \
  do {                                                                             \
    const uint32_t a_ = R[ins->rs] + ins->imm;                                     \
    const uint32_t off_ = a_ - Ram::kBase;                                         \
    if (BS_UNLIKELY(off_ >= Ram::kSize)) {                                         \
      SYNC_BEFORE();                                                               \
      MEM_FAULT(partial_slow(a_), (is_store) ? ExcCode::AdES : ExcCode::AdEL, a_); \
    }                                                                              \
    uint8_t* const p_ = ram + (off_ & ~3u);                                        \
    const unsigned shift = (a_ & 3) * 8;                                           \
    uint32_t w;                                                                    \
    std::memcpy(&w, p_, 4);                                                        \
    merge;                                                                         \
    if (is_store) {                                                                \
      const uint8_t flags_ = code_flags[off_ >> CodeCache::kPageShift];            \
      if (BS_LIKELY(!flags_)) std::memcpy(p_, &w, 4);                              \
      else FLAGGED_STORE(flags_, a_ & ~3u, off_ & ~3u, &w, 4);                     \
    }                                                                              \
  } while (0)

// Has to come first in a handler, so that an unusable coprocessor 0 traps before any of its
// registers is read or written.
#define COP0_CHECK() \
  if (!s.cp0.cop0_usable()) TRAP(ExcCode::CpU, std::nullopt, 0)

// Expands the body twice with kDs as a constant, so tests of kDs in the macros can be resolved at
// compile time. The body is variadic because it may contain commas. NEXT is reached only when the
// body has not left by itself; BRANCH and TRAP never fall through to it.
#define HANDLER(name, ...)                          \
  op_##name : {                                     \
    [[maybe_unused]] constexpr bool kDs = false;    \
    __VA_ARGS__;                                    \
    NEXT();                                         \
  }                                                 \
  ds_##name : {                                     \
    [[maybe_unused]] constexpr bool kDs = true;     \
    __VA_ARGS__;                                    \
    NEXT();                                         \
  }

// These read the register anew at each use, so a handler that overwrites a register it still needs
// must take the value first. jalr copies RS before writing rd, as both may name the same register,
// and bltzal decides on RS before R[31] changes.
#define RS R[ins->rs]
#define RT R[ins->rt]
// Signed views, for comparisons, sra and overflow checks: 0xFFFFFFFF is -1 here, so slt finds it
// below 0, while sltu takes it as the largest value.
#define SRS static_cast<int32_t>(R[ins->rs])
#define SRT static_cast<int32_t>(R[ins->rt])

  // imm is ready for use: branches take it as an absolute address and lui writes it unshifted.
  // Variable shifts keep only the low five bits, so 33 shifts by 1. The partial loads merge with
  // the old rt: with memory word 0x44332211, rt 0xAABBCCDD and byte offset 1, shift is 8, lwl
  // gives 0x2211CCDD and lwr gives 0xAA443322. swl and swr merge the other way, into the memory
  // word.
  HANDLER(sll, R[ins->rd] = RT << ins->sa)
  HANDLER(srl, R[ins->rd] = RT >> ins->sa)
  HANDLER(sra, R[ins->rd] = static_cast<uint32_t>(SRT >> ins->sa))
  HANDLER(sllv, R[ins->rd] = RT << (RS & 31))
  HANDLER(srlv, R[ins->rd] = RT >> (RS & 31))
  HANDLER(srav, R[ins->rd] = static_cast<uint32_t>(SRT >> (RS & 31)))
  HANDLER(jr, BRANCH(true, RS))
  HANDLER(jalr, {
    const uint32_t target = RS;
    R[ins->rd] = ins->pc + 8;
    BRANCH(true, target);
  })
  HANDLER(syscall, TRAP(ExcCode::Sys))
  HANDLER(break_, TRAP(ExcCode::Bp))
  HANDLER(mfhi, R[ins->rd] = s.hi)
  HANDLER(mthi, s.hi = RS)
  HANDLER(mflo, R[ins->rd] = s.lo)
  HANDLER(mtlo, s.lo = RS)
  HANDLER(mult, {
    const int64_t p = static_cast<int64_t>(SRS) * SRT;
    s.lo = static_cast<uint32_t>(p);
    s.hi = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
    s.extra_cycles += kMultCycles;
  })
  HANDLER(multu, {
    const uint64_t p = static_cast<uint64_t>(RS) * RT;
    s.lo = static_cast<uint32_t>(p);
    s.hi = static_cast<uint32_t>(p >> 32);
    s.extra_cycles += kMultCycles;
  })
  HANDLER(div, {
    const int32_t n = SRS, d = SRT;
    if (d == 0) {  // what the R3000 divider leaves
      // Division by zero raises no guest exception, and it is undefined in C++, so the result is
      // set by hand: 7 / 0 gives lo 0xFFFFFFFF and hi 7, while -7 / 0 gives lo 1 and hi
      // 0xFFFFFFF9.
      s.lo = n >= 0 ? 0xFFFFFFFFu : 1u;
      s.hi = static_cast<uint32_t>(n);
    } else if (n == INT32_MIN && d == -1) {
      // The true quotient, 2^31, does not fit in int32_t and the C++ division would be undefined,
      // so lo is set to the wrapped value 0x80000000.
      s.lo = static_cast<uint32_t>(n);
      s.hi = 0;
    } else {
      // C++ rounds towards zero and gives the remainder the sign of the dividend: -7 / 2 leaves -3
      // in lo and -1 in hi.
      s.lo = static_cast<uint32_t>(n / d);
      s.hi = static_cast<uint32_t>(n % d);
    }
    s.extra_cycles += kDivCycles;
  })
  HANDLER(divu, {
    const uint32_t n = RS, d = RT;
    s.lo = d ? n / d : 0xFFFFFFFFu;
    s.hi = d ? n % d : n;
    s.extra_cycles += kDivCycles;
  })
  HANDLER(add, {
    int32_t r;
    if (__builtin_add_overflow(SRS, SRT, &r)) TRAP(ExcCode::Ov);
    R[ins->rd] = static_cast<uint32_t>(r);
  })
  HANDLER(addu, R[ins->rd] = RS + RT)
  HANDLER(sub, {
    int32_t r;
    if (__builtin_sub_overflow(SRS, SRT, &r)) TRAP(ExcCode::Ov);
    R[ins->rd] = static_cast<uint32_t>(r);
  })
  HANDLER(subu, R[ins->rd] = RS - RT)
  HANDLER(and_, R[ins->rd] = RS & RT)
  HANDLER(or_, R[ins->rd] = RS | RT)
  HANDLER(xor_, R[ins->rd] = RS ^ RT)
  HANDLER(nor, R[ins->rd] = ~(RS | RT))
  HANDLER(slt, R[ins->rd] = SRS < SRT)
  HANDLER(sltu, R[ins->rd] = RS < RT)
  HANDLER(bltz, BRANCH(SRS < 0, ins->imm))
  HANDLER(bgez, BRANCH(SRS >= 0, ins->imm))
  HANDLER(bltzal, {
    const bool taken = SRS < 0;
    R[31] = ins->pc + 8;
    BRANCH(taken, ins->imm);
  })
  HANDLER(bgezal, {
    const bool taken = SRS >= 0;
    R[31] = ins->pc + 8;
    BRANCH(taken, ins->imm);
  })
  HANDLER(j, BRANCH(true, ins->imm))
  HANDLER(jal, {
    R[31] = ins->pc + 8;
    BRANCH(true, ins->imm);
  })
  HANDLER(beq, BRANCH(RS == RT, ins->imm))
  HANDLER(bne, BRANCH(RS != RT, ins->imm))
  HANDLER(blez, BRANCH(SRS <= 0, ins->imm))
  HANDLER(bgtz, BRANCH(SRS > 0, ins->imm))
  HANDLER(addi, {
    int32_t r;
    if (__builtin_add_overflow(SRS, static_cast<int32_t>(ins->imm), &r)) TRAP(ExcCode::Ov);
    R[ins->rt] = static_cast<uint32_t>(r);
  })
  HANDLER(addiu, R[ins->rt] = RS + ins->imm)
  HANDLER(slti, R[ins->rt] = SRS < static_cast<int32_t>(ins->imm))
  HANDLER(sltiu, R[ins->rt] = RS < ins->imm)
  HANDLER(andi, R[ins->rt] = RS & ins->imm)
  HANDLER(ori, R[ins->rt] = RS | ins->imm)
  HANDLER(xori, R[ins->rt] = RS ^ ins->imm)
  HANDLER(lui, R[ins->rt] = ins->imm)
  HANDLER(mfc0, {
    COP0_CHECK();
    R[ins->rt] = s.cp0.read(ins->rd);
  })
  HANDLER(mtc0, {
    COP0_CHECK();
    write_cp0(ins->rd, RT);
    EXIT_AFTER();  // interrupts may have become due
  })
  HANDLER(rfe, {
    COP0_CHECK();
    return_from_exception();
    EXIT_AFTER();
  })
  HANDLER(lb, LOAD(int8_t))
  HANDLER(lh, LOAD(int16_t))
  HANDLER(lwl, PARTIAL(false, R[ins->rt] = (RT & (0x00FFFFFFu >> shift)) | (w << (24 - shift))))
  HANDLER(lw, LOAD(uint32_t))
  HANDLER(lbu, LOAD(uint8_t))
  HANDLER(lhu, LOAD(uint16_t))
  HANDLER(lwr, PARTIAL(false, R[ins->rt] = (RT & ~(0xFFFFFFFFu >> shift)) | (w >> shift)))
  HANDLER(sb, STORE(uint8_t))
  HANDLER(sh, STORE(uint16_t))
  HANDLER(swl, PARTIAL(true, w = (w & (0xFFFFFF00u << shift)) | (RT >> (24 - shift))))
  HANDLER(sw, STORE(uint32_t))
  HANDLER(swr, PARTIAL(true, w = (w & ~(0xFFFFFFFFu << shift)) | (RT << shift)))
  HANDLER(cop_unusable, TRAP(ExcCode::CpU, std::nullopt, ins->imm))
  HANDLER(reserved, TRAP(ExcCode::RI))
  HANDLER(nop, )

run_host : {
  // Translated blocks run, linked to each other, until one leaves; the state
  // is then complete in CpuState.
  translator::HostExit x = translator_.run(host_code);
  // A kind without a case here reaches the return after the switch and becomes an Event.
  switch (static_cast<translator::HostExitKind>(x.kind)) {
    case translator::HostExitKind::TooLong: return Exit::BlockTooLong;
    case translator::HostExitKind::Interpret:
      // Goes on in the interpreter at the instruction the block left before.
      ins = code_.lookup(s.pc);
      // The translated code does not update these locals, so they are rebuilt from CpuState by the
      // same rule as at the start of execute.
      next_target = s.npc;
      icount_end = s.icount + (s.in_delay_slot ? 1 : ins->blocklen);
      if (counts) counts->open(s.pc, static_cast<unsigned>(icount_end - s.icount), icount_end);
      if (s.in_delay_slot) goto *kDelaySlot[static_cast<int>(ins->kind)];
      goto *kNormal[static_cast<int>(ins->kind)];
    case translator::HostExitKind::Jump: {
      const uint32_t t = s.pc;
      // No block is open at this point, so icount_end is the plain count, and ENTER_BLOCK adds the
      // length of the next block.
      icount_end = s.icount;
      // A block that is warm already is linked at once; a cold one warms up
      // on the way in, and the next jump through the stub links it.
      Decoded* const d = code_.lookup(t);
      // A link needs existing code for the target. With retired code pending none is made, and
      // JUMP_FAR below ends the run.
      if (d && !code_.has_retired() && translator::has_code(d->host)) {
        // With a site, that jump is linked to the target's code; without one, the guest address
        // and its code are remembered as a pair.
        if (x.site) translator_.link(x.site, d->host);
        else translator_.remember_indirect(t, d->host);
      }
      // Taken whether or not a link was made, since it also deals with a missing entry and with a
      // target that has no code yet.
      JUMP_FAR(t);
    }
  }
  return Exit::Event;
}
// The pc of a page end entry is the address where the next page starts. The entry itself counts
// for nothing: icount_end already equals the number of instructions completed.
op_page_end : {
  // Fell off the end of a page: the next page starts a new block.
  JUMP_FAR(ins->pc);
}
ds_page_end : {
  // The delay slot of the page's last instruction lies on the next page.
  Decoded* const slot = code_.lookup(ins->pc);
  // The branch has run but its slot has not, and icount_end includes both, hence the - 1.
  // in_delay_slot and npc keep the branch pending, so the next call raises the fetch fault with
  // them in place.
  if (!slot) {
    s.pc = ins->pc;
    s.in_delay_slot = true;
    s.npc = next_target;
    s.icount = icount_end - 1;
    return Exit::Event;
  }
  // From here ins->pc lies on the next page, so NEXT measures the jump from the slot, and a target
  // back on the branch's own page goes through JUMP_FAR.
  ins = slot;
  goto *kDelaySlot[static_cast<int>(ins->kind)];
}
}

// The template's body is in this source file, so both forms are instantiated here for use from
// others.
template Machine::Exit Machine::execute<false>(bool);
template Machine::Exit Machine::execute<true>(bool);

}  // namespace boardsim
// clang-format on
