# Every exception kind with its Cause code, EPC, branch-delay bit and
# BadVAddr; the Status stack and rfe; user mode; coprocessor 0 registers.
        .include "common.inc"

        .macro RESERVED word
1:      .word \word
        CHECK_EXC 10, 1b
        .endm

main:
        la $s0, data_word
        addiu $s1, $s0, 1
        li $t0, 0x1234
1:      lw $t0, 0($s1)                  # AdEL on a misaligned load
        nop
        CHECK $t0, 0x1234               # destination unchanged
        CHECK_EXC 4, 1b
        LOADW $t8, exc_badvaddr
        CHECK_ADDR $t8, data_word + 1
1:      lh $t0, 0($s1)
        CHECK_EXC 4, 1b
        addiu $s2, $s0, 2
        li $t0, 0x5555
1:      sw $t0, 0($s2)                  # AdES on a misaligned store
        CHECK_EXC 5, 1b
        LOADW $t8, exc_badvaddr
        CHECK_ADDR $t8, data_word + 2
        LOADW $t8, data_word
        CHECK $t8, 0x11223344           # memory unchanged
1:      sh $t0, 0($s1)
        CHECK_EXC 5, 1b

        la $t0, back1 + 2               # AdEL on a misaligned fetch
        RESUME_AT back1
        jr $t0
        nop
back1:  CHECK_EXC 4, back1 + 2
        LOADW $t8, exc_badvaddr
        CHECK_ADDR $t8, back1 + 2
        li $t0, 0x90000000              # IBE: nothing answers
        RESUME_AT back2
        jalr $t0
        nop
back2:  CHECK_EXC 6, 0x90000000
        li $t0, 0xa0000000              # IBE: no code in the device region
        RESUME_AT back3
        jr $t0
        nop
back3:  CHECK_EXC 6, 0xa0000000

        li $s3, 0x30000000
1:      lw $t0, 0($s3)                  # DBE
        CHECK_EXC 7, 1b
        li $s3, 0xa0000100
1:      sw $t0, 0($s3)
        CHECK_EXC 7, 1b
        li $s3, 0xa0100000              # the test device is off by default
1:      lw $t0, 0($s3)
        CHECK_EXC 7, 1b
        li $s3, 0xa0000000
1:      lwl $t0, 1($s3)                 # no partial-word access to devices
        CHECK_EXC 7, 1b

        li $s4, 0x7fffffff
        li $t0, 99
1:      add $t0, $s4, $s4               # Ov, destination unchanged
        CHECK_EXC 12, 1b
        CHECK $t0, 99
1:      addi $t0, $s4, 1
        CHECK_EXC 12, 1b
        li $s5, 0x80000000
1:      sub $t0, $s5, 1
        CHECK_EXC 12, 1b
        CHECK $t0, 99
1:      syscall
        CHECK_EXC 8, 1b
1:      break 7
        CHECK_EXC 9, 1b

        RESERVED 0x7c000000             # special3
        RESERVED 0x70000002             # special2 mul
        RESERVED 0x0000000f             # sync
        RESERVED 0x00221042             # srl with rs = 1 (a later rotate)
        RESERVED 0x00000034             # teq
        RESERVED 0x50000000             # beql
        RESERVED 0x04020000             # bltzl
        RESERVED 0xc0000000             # lwc0 / ll
        RESERVED 0xbc000000             # cache
        RESERVED 0x42000001             # tlbr: no TLB on this board
1:      .word 0x44000000                # mfc1: CpU, coprocessor 1
        CHECK_EXC 11, 1b
        LOADW $t8, exc_cause
        srl $t8, $t8, 28
        CHECK $t8, 1
1:      .word 0xc8000000                # lwc2: CpU, coprocessor 2
        CHECK_EXC 11, 1b
        LOADW $t8, exc_cause
        srl $t8, $t8, 28
        CHECK $t8, 2

        RESUME_AT 2f                    # fault in a delay slot: EPC = the branch, BD set
1:      b 2f
        lw $t0, 0($s1)
2:      CHECK_EXC 4, 1b, 1
        LOADW $t8, exc_badvaddr
        CHECK_ADDR $t8, data_word + 1

        li $t0, 0xff05                  # Status stack: push on entry, pop with rfe
        mtc0 $t0, $12
        syscall
        LOADW $t8, exc_status
        CHECK $t8, 0xff14
        mfc0 $t0, $12
        nop
        CHECK $t0, 0xff15

        li $t0, 0x08                    # user mode: enter it through rfe
        mtc0 $t0, $12
        la $k0, user
        jr $k0
        rfe
user:   lw $t0, 0($s0)                  # RAM works
        nop
        CHECK $t0, 0x11223344
        li $t1, 0xa0000000
1:      lw $t0, 0($t1)                  # kernel addresses: AdEL
        CHECK_EXC 4, 1b
1:      mfc0 $t0, $12                   # coprocessor 0 unusable: CpU, CE 0
        CHECK_EXC 11, 1b
        LOADW $t8, exc_cause
        srl $t8, $t8, 28
        CHECK $t8, 0
        syscall                         # back to kernel mode
        mfc0 $t0, $12
        nop
        andi $t0, $t0, 2
        CHECK $t0, 0

        mfc0 $t0, $15                   # PRId
        nop
        CHECK $t0, 0x230
        li $t1, 0x12345678
        mtc0 $t1, $31
        mfc0 $t0, $31
        nop
        CHECK $t0, 0x12345678
        LOADW $t2, exc_badvaddr
        mtc0 $t1, $8                    # BadVAddr is read-only
        mfc0 $t0, $8
        nop
        bne $t0, $t2, fail
        nop
        li $t1, -1
        mtc0 $t1, $13                   # only IP0 and IP1 are writable
        mfc0 $t0, $13
        nop
        li $t1, 0x8000037c
        and $t0, $t0, $t1
        LOADW $t2, exc_cause
        andi $t2, $t2, 0x7c
        ori $t2, $t2, 0x300
        bne $t0, $t2, fail
        nop
        mtc0 $zero, $13
        LOADW $t0, exc_count
        CHECK $t0, 33
        PASS

        .data
data_word: .word 0x11223344
