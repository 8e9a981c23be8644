# Software and hardware interrupts: taken between instructions only when
# Status IEc is set and Cause IP and Status IM share a bit. Needs the test
# device (--irq-device).
        .include "common.inc"
main:
        li $t0, 0x100                   # IP0 pending
        mtc0 $t0, $13
        li $t0, 0x0201                  # enabled, but IM0 masked
        mtc0 $t0, $12
        nop
        li $t0, 0x0100                  # unmasked, but IEc clear
        mtc0 $t0, $12
        nop
        LOADW $t0, exc_count
        CHECK $t0, 0
        li $t0, 0x0101
        mtc0 $t0, $12                   # taken right after this instruction
1:      nop
        LOADW $t0, exc_count
        CHECK $t0, 1
        CHECK_EXC 0, 1b
        LOADW $t8, exc_cause
        andi $t8, $t8, 0xff00
        CHECK $t8, 0x100
        LOADW $t8, exc_status
        CHECK $t8, 0x104                # IEc pushed into IEp
        mtc0 $zero, $13

        li $s0, 0xa0100000              # hardware line 2 from the test device
        li $t1, 4
        li $t0, 0x0401
        mtc0 $t0, $12
        sw $t1, 0($s0)
1:      nop
        CHECK_EXC 0, 1b
        LOADW $t8, exc_cause
        andi $t8, $t8, 0xff00
        CHECK $t8, 0x400
        lw $t0, 0($s0)                  # lines read back; held until written again
        mfc0 $t2, $13
        CHECK $t0, 4
        andi $t2, $t2, 0xff00
        CHECK $t2, 0x400
        sw $zero, 0($s0)
        mfc0 $t2, $13
        nop
        andi $t2, $t2, 0xff00
        CHECK $t2, 0

        li $t1, 0x80                    # line 7 in a delay slot: EPC = the target
        li $t0, 0x8001
        mtc0 $t0, $12
        b 1f
        sw $t1, 0($s0)
        b fail
        nop
1:      nop
        CHECK_EXC 0, 1b
        LOADW $t8, exc_cause
        srl $t8, $t8, 8
        CHECK $t8, 0x80
        sw $zero, 0($s0)

        li $t1, 8                       # line 3 raised while disabled, taken by rfe
        li $t0, 0x0804                  # IM3, IEp: rfe below enables
        sw $t1, 0($s0)
        mtc0 $t0, $12
        la $t2, 1f
        jr $t2
        rfe
1:      nop
        CHECK_EXC 0, 1b
        sw $zero, 0($s0)
        LOADW $t0, exc_count
        CHECK $t0, 4
        PASS
