# Branches and jumps: conditions, delay slots, links, and delay slots and
# blocks that cross a page boundary.
        .include "common.inc"

        .macro TAKEN op, value
        li $t1, \value
        \op $t1, 1f
        nop
        b fail
        nop
1:
        .endm

        .macro NOT_TAKEN op, value
        li $t1, \value
        \op $t1, fail
        nop
        .endm

main:
        li $t0, 0
        beq $zero, $zero, 1f
        addiu $t0, $t0, 1               # delay slot runs
        addiu $t0, $t0, 100             # skipped
1:      CHECK $t0, 1
        li $t0, 0
        bne $zero, $zero, fail
        addiu $t0, $t0, 1               # delay slot runs when not taken too
        addiu $t0, $t0, 1
        CHECK $t0, 2
        li $t1, 5                       # condition is read before the delay slot
        li $t2, 5
        beq $t1, $t2, 1f
        li $t1, 0
        b fail
        nop
1:      CHECK $t1, 0
        TAKEN blez, -1
        TAKEN blez, 0
        TAKEN bgtz, 1
        TAKEN bltz, -1
        TAKEN bgez, 0
        TAKEN bgez, 1
        NOT_TAKEN blez, 1
        NOT_TAKEN bgtz, 0
        NOT_TAKEN bgtz, -1
        NOT_TAKEN bltz, 0
        NOT_TAKEN bgez, -1
        li $t1, 1
        bltzal $t1, fail                # links even when not taken
        nop
1:      CHECK_ADDR $ra, 1b
        li $v0, 0
        bgezal $zero, sub_seven
        nop
        CHECK $v0, 7
        li $t1, -1
        bltzal $t1, sub_seven
        li $v0, 1
        CHECK $v0, 8
        jal sub_three
        li $v0, 0                       # runs before the callee
2:      CHECK $v0, 3
        la $t3, sub_nine
        jalr $s5, $t3
        li $v1, 0
3:      CHECK $v1, 9
        CHECK_ADDR $s5, 3b
        la $t3, 1f
        jr $t3
        move $t3, $zero                 # changing the register in the slot does not matter
1:      li $t0, 5                       # loop to itself whose slot does work: no end of run
1:      bnez $t0, 1b
        addiu $t0, $t0, -1
        CHECK $t0, -1
        j cross_page
        nop

sub_seven:
        jr $ra
        addiu $v0, $v0, 7
sub_three:
        jr $ra
        addiu $v0, $v0, 3
sub_nine:
        jr $s5
        li $v1, 9

        .balign 4096
        .skip 4088
cross_page:
        li $t0, 0                       # last two words of a page
        beq $zero, $zero, 1f
        addiu $t0, $t0, 1               # delay slot on the next page
        addiu $t0, $t0, 100
1:      CHECK $t0, 1
        j 2f
        nop
        .balign 4096
        .skip 4088
2:      addiu $t0, $zero, 1             # straight code running into the next page
        addiu $t0, $t0, 1
        addiu $t0, $t0, 1
        CHECK $t0, 3
        PASS
