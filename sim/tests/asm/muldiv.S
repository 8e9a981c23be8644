# mult/multu/div/divu with HI and LO, including division by zero, which
# leaves what the R3000 divider leaves.
        .include "common.inc"
main:
        li $s0, -7
        li $s1, 3
        mult $s0, $s1
        mflo $t0
        mfhi $t1
        CHECK $t0, -21
        CHECK $t1, -1
        multu $s0, $s1
        mflo $t0
        mfhi $t1
        CHECK $t0, -21
        CHECK $t1, 2
        li $s2, 0x80000000
        mult $s2, $s2
        mfhi $t1
        CHECK $t1, 0x40000000
        div $zero, $s0, $s1             # -7 / 3 truncates towards zero
        mflo $t0
        mfhi $t1
        CHECK $t0, -2
        CHECK $t1, -1
        divu $zero, $s0, $s1
        mflo $t0
        mfhi $t1
        CHECK $t0, 0x55555553
        CHECK $t1, 0
        li $s3, -1
        div $zero, $s2, $s3             # overflowing quotient
        mflo $t0
        mfhi $t1
        CHECK $t0, 0x80000000
        CHECK $t1, 0
        div $zero, $s1, $zero           # positive / 0
        mflo $t0
        mfhi $t1
        CHECK $t0, -1
        CHECK $t1, 3
        div $zero, $s0, $zero           # negative / 0
        mflo $t0
        mfhi $t1
        CHECK $t0, 1
        CHECK $t1, -7
        divu $zero, $s0, $zero
        mflo $t0
        mfhi $t1
        CHECK $t0, -1
        CHECK $t1, -7
        li $t2, 0x1234
        mthi $t2
        mtlo $s0
        mfhi $t0
        mflo $t1
        CHECK $t0, 0x1234
        CHECK $t1, -7
        PASS
