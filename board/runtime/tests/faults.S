/* Faults with every register at a known value, so the exception report can
 * be compared as a whole. Linked first, so the code sits at the start of .text. */
        .set    noreorder
        .set    noat
        .text

/* Loads the registers with patterns (gp is left alone: the report code
 * relies on it) and the multiply unit with two more. */
        .ent    load_patterns
load_patterns:
        li      $1, 0x01010101
        li      $2, 0x02020202
        li      $3, 0x03030303
        li      $4, 0x04040404
        li      $5, 0x05050505
        li      $6, 0x06060606
        li      $7, 0x07070707
        li      $9, 0x09090909
        li      $10, 0x0a0a0a0a
        li      $11, 0x0b0b0b0b
        li      $12, 0x0c0c0c0c
        li      $13, 0x0d0d0d0d
        li      $14, 0x0e0e0e0e
        li      $15, 0x0f0f0f0f
        li      $16, 0x10101010
        li      $17, 0x11111111
        li      $18, 0x12121212
        li      $19, 0x13131313
        li      $20, 0x14141414
        li      $21, 0x15151515
        li      $22, 0x16161616
        li      $23, 0x17171717
        li      $24, 0x18181818
        li      $25, 0x19191919
        li      $26, 0x1a1a1a1a
        li      $27, 0x1b1b1b1b
        li      $30, 0x1e1e1e1e
        li      $8, 0x5a5a5a5a
        mtlo    $8
        li      $8, 0xa5a5a5a5
        mthi    $8
        li      $8, 0x08080808
        li      $29, 0x7fff0000
        jr      $31
        nop
        .end    load_patterns

/* A word load from an odd address. */
        .globl  fault_misaligned_load
        .ent    fault_misaligned_load
fault_misaligned_load:
        jal     load_patterns
        nop
        lui     $9, 0x4000
        li      $31, 0x1f1f1f1f
        lw      $8, 1($9)
        .end    fault_misaligned_load

/* The same fault in the delay slot of a taken branch. */
        .globl  fault_in_delay_slot
        .ent    fault_in_delay_slot
fault_in_delay_slot:
        jal     load_patterns
        nop
        lui     $9, 0x4000
        li      $31, 0x1f1f1f1f
        beq     $zero, $zero, 1f
        lw      $8, 2($9)
1:      b       1b
        nop
        .end    fault_in_delay_slot

/* A jump to an address that is not a word address: the fetch itself faults. */
        .globl  fault_misaligned_fetch
        .ent    fault_misaligned_fetch
fault_misaligned_fetch:
        jal     load_patterns
        nop
        li      $9, 0x40000002
        li      $31, 0x1f1f1f1f
        jr      $9
        nop
        .end    fault_misaligned_fetch
