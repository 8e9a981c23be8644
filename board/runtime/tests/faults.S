/* Faults with every register at a known value, so the exception report can
 * be compared as a whole. Linked first, so the code sits at the start of .text. */
        .set    noreorder
        .set    noat
        .text
#include "patterns.inc"

/* Loads the registers with patterns (gp is left alone: the report code
 * relies on it) and the multiply unit with two more. */
        .ent    load_patterns
load_patterns:
        load_register_patterns
        li      $9, 0x09090909
        li      $26, 0x1a1a1a1a
        li      $27, 0x1b1b1b1b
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
