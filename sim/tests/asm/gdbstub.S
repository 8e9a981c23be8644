# A small program for debugger tests: two stores to one word, a loop
# whose branch has an instruction in its delay slot, a store in a delay
# slot, and a store over one of its own instructions. Ends with a0 = 0 when the loop ran three times and
# the rewritten instruction ran as written.
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start: la $t0, value
        li $t1, 1
store_at:
        sw $t1, 0($t0)
        li $t1, 2
        sw $t1, 0($t0)
        li $t2, 3
        move $t3, $zero
loop:   addiu $t2, $t2, -1
        bnez $t2, loop
slot:   addiu $t3, $t3, 1
after:  addiu $a0, $t3, -3
        # A store in a delay slot, just before a breakpoint target.
        la $t0, value
        b stored
        sw $zero, 0($t0)
stored:
        # The program rewrites its own instruction at patched; a0 stays 0
        # when the rewritten instruction is the one that runs.
        la $t0, patched
        lw $t1, replacement
        sw $t1, 0($t0)
patched:
        li $a1, 1
        addiu $a1, $a1, -7
        addu $a0, $a0, $a1
1:      b 1b
        nop

        .data
        .globl value
value:  .word 0
replacement:
        li $a1, 7
