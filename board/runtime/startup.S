/* Reset entry, static-constructor runner, start-up data, and the exception
 * entry and return code of every board image. */
#include "frame.h"

        .set    noreorder
        .set    noat

/* ---- reset entry: 0x40000000 ------------------------------------------ */
        .section .start, "ax", @progbits
        .globl  entry
        .ent    entry
entry:
        lui     $sp, 0x8000                     /* 0x80000000 - 0x1010 */
        addiu   $sp, $sp, -0x1010
        lui     $gp, %hi(_gp)
        addiu   $gp, $gp, %lo(_gp)
        lui     $t0, %hi(__bss_start)
        addiu   $t0, $t0, %lo(__bss_start)
        lui     $t1, %hi(end)
        addiu   $t1, $t1, %lo(end)
.Lclear:
        sltu    $t2, $t0, $t1
        beq     $t2, $zero, .Lcleared
        nop
        sw      $zero, 0($t0)
        b       .Lclear
        addiu   $t0, $t0, 4
.Lcleared:
        jal     _init
        nop
        addiu   $a0, $zero, 1
        lui     $a1, %hi(argv)
        jal     main
        addiu   $a1, $a1, %lo(argv)
_terminate:
        jal     exit
        move    $a0, $v0
.Lspin:                                         /* exit does not return */
        b       .Lspin
        nop
        nop
        nop
        nop
        .end    entry

/* ---- static constructors ---------------------------------------------- */
        .section .init, "ax", @progbits
        .globl  _init
        .ent    _init
_init:
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        sw      $s1, 12($sp)
        lui     $s0, %hi(__ctors_start)
        addiu   $s0, $s0, %lo(__ctors_start)
        lui     $s1, %hi(__ctors_end)
        addiu   $s1, $s1, %lo(__ctors_end)
.Lnext_ctor:
        beq     $s0, $s1, .Lctors_done
        nop
        lw      $t9, 0($s0)
        addiu   $s0, $s0, 4
        jalr    $t9
        nop
        b       .Lnext_ctor
        nop
.Lctors_done:
        lw      $ra, 20($sp)
        lw      $s1, 12($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24
        .end    _init

/* ---- start-up data: the first words of .data -------------------------- */
        .section .startdata, "aw", @progbits
        .globl  argv0
        .globl  argv
argv0:  .asciz  "\"This-MIPS-program\""
        .align  2
argv:   .word   argv0
        .word   0

/* ---- exception entry: 0x40000180 -------------------------------------- */
        .section .ktext, "ax", @progbits
        .globl  xcptlow_handler
        .ent    xcptlow_handler
xcptlow_handler:
        addiu   $k1, $sp, -XCPT_FRAME_GAP       /* frame: sp - 1024, 8-aligned */
        srl     $k1, $k1, 3
        sll     $k1, $k1, 3
        sw      $1, XCPT_REG(1)($k1)
        sw      $2, XCPT_REG(2)($k1)
        sw      $3, XCPT_REG(3)($k1)
        sw      $4, XCPT_REG(4)($k1)
        sw      $5, XCPT_REG(5)($k1)
        sw      $6, XCPT_REG(6)($k1)
        sw      $7, XCPT_REG(7)($k1)
        sw      $29, XCPT_REG(29)($k1)
        sw      $31, XCPT_REG(31)($k1)
        mfc0    $2, $13                         /* Cause */
        mfc0    $3, $12                         /* Status */
        mfc0    $4, $8                          /* BadVAddr */
        mfc0    $5, $14                         /* EPC */
        move    $sp, $k1
        sw      $zero, XCPT_REG(26)($sp)
        sw      $zero, XCPT_REG(27)($sp)
        sw      $2, XCPT_CAUSE($sp)
        sw      $3, XCPT_STATUS($sp)
        sw      $4, XCPT_BADVADDR($sp)
        sw      $5, XCPT_EPC($sp)
        mfhi    $2
        mflo    $3
        sw      $2, XCPT_HI($sp)
        sw      $3, XCPT_LO($sp)
        sw      $zero, XCPT_REG(0)($sp)
        sw      $8, XCPT_REG(8)($sp)
        sw      $9, XCPT_REG(9)($sp)
        sw      $10, XCPT_REG(10)($sp)
        sw      $11, XCPT_REG(11)($sp)
        sw      $12, XCPT_REG(12)($sp)
        sw      $13, XCPT_REG(13)($sp)
        sw      $14, XCPT_REG(14)($sp)
        sw      $15, XCPT_REG(15)($sp)
        sw      $16, XCPT_REG(16)($sp)
        sw      $17, XCPT_REG(17)($sp)
        sw      $18, XCPT_REG(18)($sp)
        sw      $19, XCPT_REG(19)($sp)
        sw      $20, XCPT_REG(20)($sp)
        sw      $21, XCPT_REG(21)($sp)
        sw      $22, XCPT_REG(22)($sp)
        sw      $23, XCPT_REG(23)($sp)
        sw      $24, XCPT_REG(24)($sp)
        sw      $25, XCPT_REG(25)($sp)
        sw      $28, XCPT_REG(28)($sp)
        sw      $30, XCPT_REG(30)($sp)
        move    $4, $sp                         /* the frame is the argument */
        addiu   $sp, $sp, -16
        j       _xcptcall
        move    $31, $zero                      /* return address 0: came from here */
        .end    xcptlow_handler

/* ---- exception return ------------------------------------------------- */
/* xcptrest: frame 16 bytes above sp. xcptrestother: frame address in $1. */
        .globl  xcptrest
        .globl  xcptrestother
        .ent    xcptrest
xcptrest:
        addiu   $1, $sp, 16
xcptrestother:
        lw      $8, XCPT_REG(8)($1)
        lw      $9, XCPT_REG(9)($1)
        lw      $10, XCPT_REG(10)($1)
        lw      $11, XCPT_REG(11)($1)
        lw      $12, XCPT_REG(12)($1)
        lw      $13, XCPT_REG(13)($1)
        lw      $14, XCPT_REG(14)($1)
        lw      $15, XCPT_REG(15)($1)
        lw      $16, XCPT_REG(16)($1)
        lw      $17, XCPT_REG(17)($1)
        lw      $18, XCPT_REG(18)($1)
        lw      $19, XCPT_REG(19)($1)
        lw      $20, XCPT_REG(20)($1)
        lw      $21, XCPT_REG(21)($1)
        lw      $22, XCPT_REG(22)($1)
        lw      $23, XCPT_REG(23)($1)
        lw      $24, XCPT_REG(24)($1)
        lw      $25, XCPT_REG(25)($1)
        lw      $28, XCPT_REG(28)($1)
        lw      $30, XCPT_REG(30)($1)
        lw      $2, XCPT_HI($1)
        lw      $3, XCPT_LO($1)
        lw      $4, XCPT_REG(4)($1)
        mthi    $2
        mtlo    $3
        lw      $5, XCPT_REG(5)($1)
        lw      $6, XCPT_REG(6)($1)
        lw      $7, XCPT_REG(7)($1)
        lw      $31, XCPT_REG(31)($1)
        lw      $k1, XCPT_STATUS($1)
        nop
        mtc0    $k1, $12                        /* Status from the frame */
        lw      $3, XCPT_REG(3)($1)
        lw      $2, XCPT_REG(2)($1)
        lw      $29, XCPT_REG(29)($1)
        lw      $k1, XCPT_EPC($1)               /* resume address */
        lw      $1, XCPT_REG(1)($1)
        mtc0    $k1, $14
        jr      $k1
        rfe                                     /* pop mode and interrupt-enable bits */
        .end    xcptrest

/* _xcptcall(frame): deliver, then return to the caller or, when entered from
 * the exception entry (return address 0), leave through xcptrest. */
        .globl  _xcptcall
        .ent    _xcptcall
_xcptcall:
        addiu   $sp, $sp, -24
        sw      $31, 20($sp)
        jal     _xcpt_deliver
        nop
        lw      $31, 20($sp)
        addiu   $sp, $sp, 24
        beq     $31, $zero, xcptrest
        nop
        jr      $31
        nop
        .end    _xcptcall
