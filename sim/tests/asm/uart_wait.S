# Echoes UART input until the guest has read a line feed, then ends with
# a0 = number of bytes echoed. Waits for ever when input ends early.
        .include "common.inc"
main:
        li $s0, 0xa0010000
        li $s1, 0
1:      lw $t0, 4($s0)
        nop
        andi $t0, $t0, 0x10
        beqz $t0, 1b
        nop
        lw $t1, 0($s0)
        addiu $s1, $s1, 1
        sw $t1, 0($s0)
        li $t2, 10
        bne $t1, $t2, 1b
        nop
        move $a0, $s1
1:      b 1b
        nop
