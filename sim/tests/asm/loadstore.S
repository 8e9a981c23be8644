# Loads and stores of every width, sign and zero extension, and the
# partial-word instructions at every byte offset.
        .include "common.inc"
main:
        la $s0, bytes
        lb $t0, 0($s0)
        nop
        CHECK $t0, 0x01
        lb $t0, 2($s0)
        nop
        CHECK $t0, -1
        lb $t0, 3($s0)
        nop
        CHECK $t0, 0xffffff80
        lbu $t0, 3($s0)
        nop
        CHECK $t0, 0x80
        lh $t0, 0($s0)
        nop
        CHECK $t0, 0x7f01
        lh $t0, 2($s0)
        nop
        CHECK $t0, 0xffff80ff
        lhu $t0, 2($s0)
        nop
        CHECK $t0, 0x80ff
        lw $t0, 0($s0)
        nop
        CHECK $t0, 0x80ff7f01

        la $s1, scratch
        li $t0, 0x44332211
        sw $t0, 0($s1)
        li $t0, 0xaa
        sb $t0, 1($s1)
        li $t0, 0xccbb
        sh $t0, 2($s1)
        lw $t1, 0($s1)
        nop
        CHECK $t1, 0xccbbaa11
        li $t0, 0x12345678
        sw $t0, -4($s1)                 # negative offset
        lw $t1, -4($s1)
        nop
        CHECK $t1, 0x12345678

        # partial-word loads of the words 0x04030201, 0x08070605
        li $t0, 0xaabbccdd
        lwl $t0, 4($s0)
        nop
        CHECK $t0, 0x01bbccdd
        li $t0, 0xaabbccdd
        lwl $t0, 6($s0)
        nop
        CHECK $t0, 0x030201dd
        li $t0, 0xaabbccdd
        lwl $t0, 7($s0)
        nop
        CHECK $t0, 0x04030201
        li $t0, 0xaabbccdd
        lwr $t0, 4($s0)
        nop
        CHECK $t0, 0x04030201
        li $t0, 0xaabbccdd
        lwr $t0, 5($s0)
        nop
        CHECK $t0, 0xaa040302
        li $t0, 0xaabbccdd
        lwr $t0, 7($s0)
        nop
        CHECK $t0, 0xaabbcc04
        lwr $t0, 5($s0)                 # unaligned word: the pair may share a register
        lwl $t0, 8($s0)
        nop
        CHECK $t0, 0x05040302

        # partial-word stores into 0x44332211, 0x88776655
        li $t2, 0x44332211
        sw $t2, 0($s1)
        li $t0, 0xaabbccdd
        swl $t0, 1($s1)
        lw $t1, 0($s1)
        nop
        CHECK $t1, 0x4433aabb
        li $t2, 0x88776655
        sw $t2, 4($s1)
        swr $t0, 6($s1)
        lw $t1, 4($s1)
        nop
        CHECK $t1, 0xccdd6655
        li $t2, 0x44332211
        sw $t2, 0($s1)
        sw $t2, 4($s1)
        swr $t0, 1($s1)                 # unaligned word store at scratch + 1
        swl $t0, 4($s1)
        lw $t1, 0($s1)
        lw $t2, 4($s1)
        CHECK $t1, 0xbbccdd11
        CHECK $t2, 0x443322aa
        li $t0, 0x01020304
        swl $t0, 3($s1)                 # offset 3: the whole word
        lw $t1, 0($s1)
        nop
        CHECK $t1, 0x01020304
        swr $t0, 4($s1)                 # offset 0: the whole word
        lw $t1, 4($s1)
        nop
        CHECK $t1, 0x01020304
        PASS

        .data
bytes:  .word 0x80ff7f01, 0x04030201, 0x08070605
        .word 0
scratch: .word 0, 0
