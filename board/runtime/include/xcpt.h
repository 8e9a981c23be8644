// Exception frame, dispatch, interrupt and coprocessor-0 calls of the board runtime.
#ifndef BOARD_XCPT_H
#define BOARD_XCPT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The 38-word frame built by the exception entry. The assembly addresses it
// by the offsets in frame.h; xcpt.cpp checks that both agree.
struct xcpt_frame {
  uint32_t status;
  uint32_t cause;
  uint32_t epc;
  uint32_t badvaddr;
  uint32_t regs[32];
  uint32_t lo;
  uint32_t hi;
};

typedef void (*irq_handler)(void);
extern irq_handler g_irq_handler[8];
extern const char* const _xcpt_code_str[32];

int _xcptcall(struct xcpt_frame* frame);
int _xcpt_deliver(struct xcpt_frame* frame);
int _xcpt_dispatch(struct xcpt_frame* frame);
int _xcpt_default_dispatch(struct xcpt_frame* frame);
int _irq_dispatch(struct xcpt_frame* frame);

void interrupt_register(unsigned n, irq_handler handler);
void interrupt_enable(unsigned n);
void interrupt_disable(unsigned n);
void interrupt_set(unsigned n);
void interrupt_clr(unsigned n);

uint32_t CP0_SR_read(void);
void CP0_SR_write(uint32_t value);
uint32_t CP0_CR_read(void);
void CP0_CR_write(uint32_t value);
uint32_t CP0_TR_read(void);
void CP0_TR_write(uint32_t value);
uint32_t CP0_PRID_read(void);

#ifdef __cplusplus
}
#endif

#endif
