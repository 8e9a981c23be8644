# Prints "AAA" lines (CR LF) on the UART for ever, as fast as the board can: a guest
# that floods the panel with output.
        .set noreorder
        .section .text.start
        .global _start
_start: lui $t0, 0xa001
        li $t1, 0x41
        li $t2, 0x0d
        li $t3, 0x0a
loop:   sw $t1, 0($t0)
        sw $t1, 0($t0)
        sw $t1, 0($t0)
        sw $t2, 0($t0)
        sw $t3, 0($t0)
        b loop
        nop
