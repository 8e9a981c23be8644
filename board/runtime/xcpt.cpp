// Exception dispatch and the register report of an unhandled exception.
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include "frame.h"
#include "libsys.h"
#include "xcpt.h"

// The assembly entry and return code address the frame by the offsets of
// frame.h; the struct must lay it out the same way.
static_assert(sizeof(xcpt_frame) == XCPT_FRAME_WORDS * 4);
static_assert(offsetof(xcpt_frame, status) == XCPT_STATUS);
static_assert(offsetof(xcpt_frame, cause) == XCPT_CAUSE);
static_assert(offsetof(xcpt_frame, epc) == XCPT_EPC);
static_assert(offsetof(xcpt_frame, badvaddr) == XCPT_BADVADDR);
static_assert(offsetof(xcpt_frame, regs) == XCPT_REG(0));
static_assert(sizeof(xcpt_frame::regs) == XCPT_REG(32) - XCPT_REG(0));
static_assert(offsetof(xcpt_frame, lo) == XCPT_LO);
static_assert(offsetof(xcpt_frame, hi) == XCPT_HI);

namespace {

constexpr uint32_t cause_code_mask = 0x7c;  // exception code, bits 2 to 6
constexpr uint32_t cause_branch_delay = 1u << 31;

constexpr const char* register_names[32] = {"ze", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                            "t3", "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                            "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

unsigned exception_code(const xcpt_frame* frame) { return (frame->cause & cause_code_mask) >> 2; }

void print_value(const char* label, uint32_t value) {
  sputs(label);
  print_word(value);
  sputs("   ");
}

// " 7 (a3) : ": the number right-aligned in two places.
void print_register_label(unsigned n) {
  char label[] = "   (  ) : ";
  label[0] = n >= 10 ? static_cast<char>('0' + n / 10) : ' ';
  label[1] = static_cast<char>('0' + n % 10);
  label[4] = register_names[n][0];
  label[5] = register_names[n][1];
  sputs(label);
}

// Reading the instruction must not fault again: when the fault is the fetch
// itself (a misaligned or unmapped address) the word is not shown.
bool instruction_readable(uint32_t address) {
  return (address & 3) == 0 && address >= 0x40000000u && address < 0x80000000u;
}

void print_report(const xcpt_frame* frame) {
  sputs("\n");
  print_value(" Status : ", frame->status);
  print_value("  Cause : ", frame->cause);
  print_value("    EPC : ", frame->epc);
  print_value("BadAddr : ", frame->badvaddr);
  sputs("\n");
  print_value("   MDLO : ", frame->lo);
  print_value("   MDHI : ", frame->hi);
  sputs("\n");
  sputs("Registers:\n");
  for (unsigned n = 0; n < 32; ++n) {
    print_register_label(n);
    print_word(frame->regs[n]);
    sputs("   ");
    if (n % 4 == 3) sputs("\n");
  }
  sputs("\n");
  sputs("Unhandled exception <");
  sputs(_xcpt_code_str[exception_code(frame)]);
  sputs("> at PC : ");
  print_word(frame->epc);
  sputs("\n");
  sputs("Instruction at exception address : ");
  uint32_t address = frame->epc + ((frame->cause & cause_branch_delay) ? 4 : 0);
  if (instruction_readable(address)) print_word(*reinterpret_cast<const volatile uint32_t*>(address));
  else sputs("????????");
  sputs("\n");
  sputs("Terminate.\n");
}

}  // namespace

extern "C" {

const char* const _xcpt_code_str[32] = {
    "Int",     "Mod",     "TLBL",    "TLBS",    "AdEL",    "AdES",    "IBE",      "DBE",
    "Sys",     "Bp",      "RI",      "CpU",     "Ov",      "Tr",      "NCD/VCEI", "MC/FPE",
    "Res(16)", "Res(17)", "Res(18)", "Res(19)", "Res(20)", "Res(21)", "Res(22)",  "WATCH",
    "Res(24)", "Res(25)", "Res(26)", "Res(27)", "Res(28)", "Res(29)", "Res(30)",  "VCED"};

int _xcpt_dispatch(xcpt_frame* frame) {
  if ((frame->cause & 0xfc) == 0) return _irq_dispatch(frame);
  return 1;
}

int _xcpt_default_dispatch(xcpt_frame*) { return 1; }

int _xcpt_deliver(xcpt_frame* frame) {
  if (_xcpt_dispatch(frame) == 0) return 0;
  print_report(frame);
  _exit(static_cast<int>(exception_code(frame)));
}

}  // extern "C"
