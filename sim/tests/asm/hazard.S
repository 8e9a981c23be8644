# Uses a loaded register in the very next instruction: fine on this
# interlocked simulator, reported in strict load-delay mode.
        .include "common.inc"
main:
        la $t0, value
        lw $t1, 0($t0)
        addu $t2, $t1, $t1
        CHECK $t2, 42
        PASS

        .data
value:  .word 21
