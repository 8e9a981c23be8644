# An exception handler that faults itself, for ever.
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start: lw $t0, 1($zero)
        nop
        .org 0x180
        lw $t0, 1($zero)
        nop
