# Synthetic integer workload for measuring boardsim: a prime sieve (byte
# stores and loads), a bitwise CRC over a word array (shifts, xor, branches),
# recursive Fibonacci (calls, stack frames), a byte copy and a
# multiply-accumulate hash. Prints its checksum on the UART in hexadecimal
# and ends with a0 = 0 by jumping to itself.
        .set noreorder
        .equ ROUNDS, 3000
        .equ SIEVE_SIZE, 8192
        .equ CRC_WORDS, 1024
        .equ COPY_BYTES, 4096

        .section .text.start, "ax"
        .globl _start
_start: li $sp, 0x7fffeff0
        j main
        nop

        .text
main:   li $s7, ROUNDS
        move $s6, $zero                 # checksum
        la $a0, words                   # fill the CRC input once
        li $t0, CRC_WORDS
        li $t1, 0x12345678
1:      sw $t1, 0($a0)
        sll $t2, $t1, 5
        xor $t1, $t1, $t2
        srl $t2, $t1, 7
        xor $t1, $t1, $t2
        addiu $t0, $t0, -1
        bnez $t0, 1b
        addiu $a0, $a0, 4

round:  jal sieve
        nop
        addu $s6, $s6, $v0
        jal crc
        nop
        xor $s6, $s6, $v0
        li $a0, 16
        jal fib
        nop
        addu $s6, $s6, $v0
        jal copy
        nop
        addu $s6, $s6, $v0
        jal mulhash
        move $a0, $s6
        addu $s6, $s6, $v0
        addiu $s7, $s7, -1
        bnez $s7, round
        nop

        li $s0, 0xa0010000              # print the checksum
        li $s1, 28
2:      srlv $t0, $s6, $s1
        andi $t0, $t0, 15
        sltiu $t1, $t0, 10
        bnez $t1, 3f
        addiu $t0, $t0, '0'
        addiu $t0, $t0, 'a' - '0' - 10
3:      sw $t0, 0($s0)
        addiu $s1, $s1, -4
        bgez $s1, 2b
        nop
        li $t0, 10
        sw $t0, 0($s0)
        move $a0, $zero
4:      b 4b
        nop

# v0 = number of primes below SIEVE_SIZE
sieve:  la $t0, flags
        li $t1, SIEVE_SIZE
        li $t2, 1
1:      addiu $t1, $t1, -1
        addu $t3, $t0, $t1
        bnez $t1, 1b
        sb $t2, 0($t3)
        move $v0, $zero
        li $t1, 2
2:      addu $t3, $t0, $t1
        lbu $t4, 0($t3)
        nop
        beqz $t4, 4f
        mult $t1, $t1
        addiu $v0, $v0, 1
        mflo $t5
        sltiu $t6, $t5, SIEVE_SIZE
        beqz $t6, 4f
        addu $t3, $t0, $t5
3:      sb $zero, 0($t3)
        addu $t5, $t5, $t1
        sltiu $t6, $t5, SIEVE_SIZE
        bnez $t6, 3b
        addu $t3, $t0, $t5
4:      addiu $t1, $t1, 1
        sltiu $t6, $t1, SIEVE_SIZE
        bnez $t6, 2b
        nop
        jr $ra
        nop

# v0 = bitwise CRC-32 (reflected) of the word array
crc:    la $t0, words
        li $t1, CRC_WORDS
        li $v0, -1
        li $t7, 0xedb88320
1:      lw $t2, 0($t0)
        addiu $t0, $t0, 4
        xor $v0, $v0, $t2
        li $t3, 8
2:      andi $t4, $v0, 1
        srl $v0, $v0, 1
        beqz $t4, 3f
        addiu $t3, $t3, -1
        xor $v0, $v0, $t7
3:      bnez $t3, 2b
        nop
        addiu $t1, $t1, -1
        bnez $t1, 1b
        nop
        jr $ra
        nor $v0, $v0, $zero

# v0 = fib(a0), recursively
fib:    slti $t0, $a0, 2
        bnez $t0, 1f
        move $v0, $a0
        addiu $sp, $sp, -16
        sw $ra, 12($sp)
        sw $s0, 8($sp)
        sw $s1, 4($sp)
        move $s0, $a0
        jal fib
        addiu $a0, $a0, -1
        move $s1, $v0
        jal fib
        addiu $a0, $s0, -2
        addu $v0, $v0, $s1
        lw $ra, 12($sp)
        lw $s0, 8($sp)
        lw $s1, 4($sp)
        addiu $sp, $sp, 16
1:      jr $ra
        nop

# copies flags into buffer byte by byte; v0 = sum of the copied bytes
copy:   la $t0, flags
        la $t1, buffer
        li $t2, COPY_BYTES
        move $v0, $zero
1:      lbu $t3, 0($t0)
        addiu $t0, $t0, 1
        sb $t3, 0($t1)
        addiu $t1, $t1, 1
        addiu $t2, $t2, -1
        bnez $t2, 1b
        addu $v0, $v0, $t3
        jr $ra
        nop

# v0 = multiplicative hash chain of 256 steps seeded with a0
mulhash:
        li $t0, 256
        li $t1, 0x9e3779b1
        move $v0, $a0
1:      multu $v0, $t1
        addiu $t0, $t0, -1
        mflo $v0
        srl $t2, $v0, 15
        bnez $t0, 1b
        xor $v0, $v0, $t2
        jr $ra
        nop

        .bss
        .align 4
flags:  .space SIEVE_SIZE
buffer: .space COPY_BYTES
words:  .space CRC_WORDS * 4
