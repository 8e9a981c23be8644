# The board's devices: LED and GPIO byte lanes, timer with carry, UART echo
# of its input, baud-rate register and the character display.
        .include "common.inc"
main:
        li $s0, 0xa0000000
        li $t0, 0x12
        sb $t0, 0($s0)
        li $t0, 0x34
        sb $t0, 1($s0)
        li $t0, 0x56
        sb $t0, 2($s0)
        li $t0, 0x78
        sb $t0, 3($s0)
        lw $t1, 0($s0)
        lbu $t2, 2($s0)
        CHECK $t1, 0x78563412
        CHECK $t2, 0x56
        li $t0, 0xcafe0001
        sw $t0, 0($s0)
        lw $t1, 0($s0)
        nop
        CHECK $t1, 0xcafe0001
        li $t0, 0xa1
        sb $t0, 4($s0)                  # GPIO: byte lanes in, word out
        li $t0, 0xb2
        sb $t0, 5($s0)
        li $t0, 0xc3
        sb $t0, 6($s0)
        li $t0, 0xd4
        sb $t0, 7($s0)
        lw $t1, 4($s0)
        nop
        CHECK $t1, 0xd4c3b2a1

        li $s1, 0xa0000008              # timer: 5 s 999990 us, then the carry
        li $t0, 999990
        sw $t0, 0($s1)
        li $t0, 5
        sw $t0, 4($s1)
        lw $t1, 4($s1)
        lw $t2, 0($s1)
        CHECK $t1, 5
        CHECK $t2, 999990
        li $t0, 300                     # 600 cycles = 24 us at 25 MHz
1:      bnez $t0, 1b
        addiu $t0, $t0, -1
        lw $t1, 4($s1)
        lw $t2, 0($s1)
        CHECK $t1, 6
        sltiu $t2, $t2, 100
        CHECK $t2, 1

        li $s2, 0xa0010000              # UART: echo two bytes
        li $s3, 2
2:      lw $t0, 4($s2)
        nop
        andi $t0, $t0, 0x10
        beqz $t0, 2b
        nop
3:      lw $t0, 4($s2)                  # wait for the transmitter
        nop
        andi $t0, $t0, 1
        bnez $t0, 3b
        nop
        lw $t1, 0($s2)
        addiu $s3, $s3, -1
        sw $t1, 0($s2)
        bnez $s3, 2b
        nop
        li $t0, 13
        sw $t0, 8($s2)                  # baud rate register keeps its value
        lw $t1, 8($s2)
        nop
        CHECK $t1, 13
        sw $zero, 4($s2)                # status is read-only; writing is harmless

        li $s4, 0xa0030004              # display: wait for ready, show, clear line
        li $t1, 'A'
4:      lw $t0, 0($s4)
        nop
        andi $t0, $t0, 1
        beqz $t0, 4b
        nop
        sw $t1, 0($s4)
        li $t1, 1
        sw $t1, 0x3c($s4)
        PASS
