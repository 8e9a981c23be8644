# Stores into code that has already run, and code copied into data: the
# new instructions are the ones executed.
        .include "common.inc"
main:
        jal set_v0
        nop
        CHECK $v0, 1
        la $t0, set_v0
        li $t1, 0x24020002              # addiu v0, zero, 2
        sw $t1, 0($t0)
        jal set_v0
        nop
        CHECK $v0, 2
        la $t0, 1f                      # the next instruction of the running block
        li $t1, 0x24030005              # addiu v1, zero, 5
        sw $t1, 0($t0)
1:      addiu $v1, $zero, 1
        CHECK $v1, 5
        la $t0, set_v0                  # copy the routine into data and run it there
        la $t1, copy
        lw $t2, 0($t0)
        lw $t3, 4($t0)
        lw $t4, 8($t0)
        sw $t2, 0($t1)
        sw $t3, 4($t1)
        sw $t4, 8($t1)
        li $v0, 0
        jalr $t1
        nop
        CHECK $v0, 2
        li $t2, 0x24020003              # and change the copy after it ran
        sw $t2, 0($t1)
        jalr $t1
        nop
        CHECK $v0, 3
        PASS

set_v0: addiu $v0, $zero, 1
        jr $ra
        nop

        .data
copy:   .word 0, 0, 0
