# ALU, immediate, lui and shift instructions; writes to $zero are discarded.
        .include "common.inc"
main:
        li $s0, 0x7fffffff
        li $s1, 0x80000000
        li $s2, -5
        addu $t0, $s0, $s1
        CHECK $t0, 0xffffffff
        addu $t0, $s0, 1                # no trap on overflow
        CHECK $t0, 0x80000000
        add $t0, $s2, $s2
        CHECK $t0, -10
        subu $t0, $s1, 1
        CHECK $t0, 0x7fffffff
        sub $t0, $s2, $s1
        CHECK $t0, 0x7ffffffb
        and $t0, $s2, $s0
        CHECK $t0, 0x7ffffffb
        or $t0, $s1, 7
        CHECK $t0, 0x80000007
        xor $t0, $s2, $s1
        CHECK $t0, 0x7ffffffb
        nor $t0, $s2, $zero
        CHECK $t0, 4
        slt $t0, $s1, $s2
        CHECK $t0, 1
        slt $t0, $s2, $s1
        CHECK $t0, 0
        sltu $t0, $s1, $s2
        CHECK $t0, 1
        sltu $t0, $s2, $s1
        CHECK $t0, 0
        addi $t0, $s2, -32768
        CHECK $t0, -32773
        addiu $t0, $s0, 32767
        CHECK $t0, 0x80007ffe
        slti $t0, $s2, -4
        CHECK $t0, 1
        slti $t0, $s2, -5
        CHECK $t0, 0
        sltiu $t0, $s0, -1              # immediate sign-extended, compared unsigned
        CHECK $t0, 1
        sltiu $t0, $s2, 5
        CHECK $t0, 0
        andi $t0, $s2, 0xffff           # immediate zero-extended
        CHECK $t0, 0xfffb
        ori $t0, $zero, 0x8000
        CHECK $t0, 0x8000
        xori $t0, $s2, 0xffff
        CHECK $t0, 0xffff0004
        lui $t0, 0x8001
        CHECK $t0, 0x80010000
        sll $t0, $s2, 31
        CHECK $t0, 0x80000000
        srl $t0, $s2, 28
        CHECK $t0, 0xf
        sra $t0, $s2, 1
        CHECK $t0, -3
        li $t1, 33                      # variable shifts use the low five bits
        sllv $t0, $s2, $t1
        CHECK $t0, -10
        srlv $t0, $s1, $t1
        CHECK $t0, 0x40000000
        srav $t0, $s1, $t1
        CHECK $t0, 0xc0000000
        addu $zero, $s0, $s0
        CHECK $zero, 0
        lui $zero, 0x1234
        addiu $t0, $zero, 1
        CHECK $t0, 1
        PASS
