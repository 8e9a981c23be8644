/* Register state across an interrupt, seen from the interrupted code. */
        .set    noreorder
        .set    noat
        .text
#include "patterns.inc"

/* irq_round_trip(seen): with an interrupt pending and unmasked, loads every
 * register the interrupted code owns with a pattern (register n holds
 * n * 0x01010101, LO 0x5a5a5a5a, HI 0xa5a5a5a5), lets the interrupt in by
 * setting the global enable bit, and stores what the registers hold after it
 * into seen[0..31], LO into seen[32] and HI into seen[33]. Register 9 carries
 * the Status value instead of a pattern; gp, sp, k0 and k1 are left alone. */
        .globl  irq_round_trip
        .ent    irq_round_trip
irq_round_trip:
        addiu   $sp, $sp, -184
        sw      $4, 0($sp)
        sw      $16, 4($sp)
        sw      $17, 8($sp)
        sw      $18, 12($sp)
        sw      $19, 16($sp)
        sw      $20, 20($sp)
        sw      $21, 24($sp)
        sw      $22, 28($sp)
        sw      $23, 32($sp)
        sw      $30, 36($sp)
        sw      $31, 40($sp)
        mfc0    $9, $12
        nop
        ori     $9, $9, 1                       /* Status with interrupts on */
        load_register_patterns
        li      $31, 0x1f1f1f1f
        mtc0    $9, $12                         /* the interrupt is taken here */
        nop
        nop
        nop
        sw      $1, 48+4*1($sp)
        sw      $2, 48+4*2($sp)
        sw      $3, 48+4*3($sp)
        sw      $4, 48+4*4($sp)
        sw      $5, 48+4*5($sp)
        sw      $6, 48+4*6($sp)
        sw      $7, 48+4*7($sp)
        sw      $8, 48+4*8($sp)
        sw      $9, 48+4*9($sp)
        sw      $10, 48+4*10($sp)
        sw      $11, 48+4*11($sp)
        sw      $12, 48+4*12($sp)
        sw      $13, 48+4*13($sp)
        sw      $14, 48+4*14($sp)
        sw      $15, 48+4*15($sp)
        sw      $16, 48+4*16($sp)
        sw      $17, 48+4*17($sp)
        sw      $18, 48+4*18($sp)
        sw      $19, 48+4*19($sp)
        sw      $20, 48+4*20($sp)
        sw      $21, 48+4*21($sp)
        sw      $22, 48+4*22($sp)
        sw      $23, 48+4*23($sp)
        sw      $24, 48+4*24($sp)
        sw      $25, 48+4*25($sp)
        sw      $30, 48+4*30($sp)
        sw      $31, 48+4*31($sp)
        mflo    $8
        sw      $8, 48+4*32($sp)
        mfhi    $8
        sw      $8, 48+4*33($sp)
        lw      $4, 0($sp)                      /* copy seen[1..33] out */
        addiu   $5, $sp, 48+4
        addiu   $4, $4, 4
        li      $6, 33
1:      lw      $7, 0($5)
        addiu   $5, $5, 4
        addiu   $6, $6, -1
        sw      $7, 0($4)
        bne     $6, $zero, 1b
        addiu   $4, $4, 4
        lw      $16, 4($sp)
        lw      $17, 8($sp)
        lw      $18, 12($sp)
        lw      $19, 16($sp)
        lw      $20, 20($sp)
        lw      $21, 24($sp)
        lw      $22, 28($sp)
        lw      $23, 32($sp)
        lw      $30, 36($sp)
        lw      $31, 40($sp)
        nop
        jr      $31
        addiu   $sp, $sp, 184
        .end    irq_round_trip

/* Leaves garbage in every register a called function may change, HI and LO
 * included: a handler that does this must not disturb the interrupted code. */
        .globl  clobber_caller_saved
        .ent    clobber_caller_saved
clobber_caller_saved:
        li      $1, 0xdead0001
        li      $2, 0xdead0002
        li      $3, 0xdead0003
        li      $4, 0xdead0004
        li      $5, 0xdead0005
        li      $6, 0xdead0006
        li      $7, 0xdead0007
        li      $8, 0xdead0008
        li      $9, 0xdead0009
        li      $10, 0xdead000a
        li      $11, 0xdead000b
        li      $12, 0xdead000c
        li      $13, 0xdead000d
        li      $14, 0xdead000e
        li      $15, 0xdead000f
        li      $24, 0xdead0018
        li      $25, 0xdead0019
        mtlo    $1
        jr      $31
        mthi    $2
        .end    clobber_caller_saved
