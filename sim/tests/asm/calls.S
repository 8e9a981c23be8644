# A known call graph for the profiler's inclusive costs: a leaf called from
# two places, direct and mutual recursion, and an escape that comes back into
# main past two open calls at once, as longjmp does. Assembled with DWARF line information for its
# source lines. Every instruction is one cycle but the multu (12).
        .set noreorder

        .macro FUNCTION name
        .type \name, @function
\name:
        .endm

        .section .text.start, "ax"
        .globl _start
FUNCTION _start
        la $sp, stack_top
        jal main
        nop
1:      b 1b                            # the end: a0 is main's result
        nop
        .size _start, . - _start

        .text
# 16 instructions of its own.
FUNCTION main
        addiu $sp, $sp, -8
        sw $ra, 4($sp)
        jal leaf
        nop
        jal twice
        nop
        jal recurse
        li $a0, 3
        jal ping
        li $a0, 3
        jal escape
        nop
        break                           # never reached: escape comes back at resume
resume: lw $ra, 4($sp)
        move $a0, $zero
        jr $ra
        addiu $sp, $sp, 8
        .size main, . - main

# 2 instructions a call.
FUNCTION leaf
        jr $ra
        addiu $v0, $zero, 1
        .size leaf, . - leaf

# 10 instructions, 21 cycles, and two calls of leaf.
FUNCTION twice
        addiu $sp, $sp, -8
        sw $ra, 4($sp)
        jal leaf
        multu $a0, $a0
        jal leaf
        nop
        lw $ra, 4($sp)
        nop
        jr $ra
        addiu $sp, $sp, 8
        .size twice, . - twice

# recurse(n) calls recurse(n - 1) down to 0: 10 instructions a call, 8 for n = 0.
FUNCTION recurse
        addiu $sp, $sp, -8
        sw $ra, 4($sp)
        blez $a0, 1f
        addiu $a0, $a0, -1
        jal recurse
        nop
1:      lw $ra, 4($sp)
        nop
        jr $ra
        addiu $sp, $sp, 8
        .size recurse, . - recurse

# ping(n) calls pong(n - 1), pong(n) calls ping(n - 1), down to 0: as recurse.
FUNCTION ping
        addiu $sp, $sp, -8
        sw $ra, 4($sp)
        blez $a0, 1f
        addiu $a0, $a0, -1
        jal pong
        nop
1:      lw $ra, 4($sp)
        nop
        jr $ra
        addiu $sp, $sp, 8
        .size ping, . - ping

FUNCTION pong
        addiu $sp, $sp, -8
        sw $ra, 4($sp)
        blez $a0, 1f
        addiu $a0, $a0, -1
        jal ping
        nop
1:      lw $ra, 4($sp)
        nop
        jr $ra
        addiu $sp, $sp, 8
        .size pong, . - pong

# 4 instructions, then deep: 4 more.
FUNCTION escape
        addiu $sp, $sp, -8
        sw $ra, 4($sp)
        jal deep
        nop
        break                           # never reached
        .size escape, . - escape

# Returns straight into main with main's stack pointer.
FUNCTION deep
        la $ra, resume
        jr $ra
        addiu $sp, $sp, 8
        .size deep, . - deep

        .bss
        .align 3
        .space 256
stack_top:
