/* Coprocessor-0 access: each call is one move between a general register and
 * a coprocessor register. The no-operation after mfc0 covers its delay. */
        .set    noreorder
        .text

#define CP0_READ(name, reg)  \
        .globl name;         \
        .ent name;           \
name:   mfc0 $v0, reg;       \
        jr $ra;              \
        nop;                 \
        .end name

#define CP0_WRITE(name, reg) \
        .globl name;         \
        .ent name;           \
name:   mtc0 $a0, reg;       \
        jr $ra;              \
        nop;                 \
        .end name

        CP0_READ(CP0_SR_read, $12)
        CP0_WRITE(CP0_SR_write, $12)
        CP0_READ(CP0_CR_read, $13)
        CP0_WRITE(CP0_CR_write, $13)
        CP0_READ(CP0_TR_read, $31)
        CP0_WRITE(CP0_TR_write, $31)
        CP0_READ(CP0_PRID_read, $15)
