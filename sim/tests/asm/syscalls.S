# A kernel-mode program that makes 100 system calls. Its handler returns by
# jumping past the syscall without an rfe (harmless with Status 0), so the
# exceptions are not nested. Ends with a0 = 0 when the handler ran 100 times.
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start: li $t0, 100
        move $t1, $zero
1:      syscall
        addiu $t0, $t0, -1
        bnez $t0, 1b
        nop
        addiu $a0, $t1, -100
2:      b 2b
        nop

        .org 0x180
        addiu $t1, $t1, 1
        mfc0 $k0, $14
        nop
        addiu $k0, $k0, 4
        jr $k0
        nop
