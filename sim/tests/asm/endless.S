# Counts in a0 for ever, showing the count on the LEDs.
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start: li $s0, 0xa0000000
        li $a0, 0
1:      addiu $a0, $a0, 1
        b 1b
        sw $a0, 0($s0)
