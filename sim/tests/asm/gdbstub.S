# A small program for debugger tests: two stores to one word, and a loop
# whose branch has an instruction in its delay slot. Ends with a0 = 0 when
# the loop ran three times.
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
1:      b 1b
        nop

        .data
        .globl value
value:  .word 0
