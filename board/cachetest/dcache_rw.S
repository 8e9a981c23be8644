/* The RAM sweep: a fixed sequence of accesses whose width, order and
 * spacing are the test, so it is written out instruction by instruction.
 *
 * Each pass walks a = 0x40010000 .. 0x40110000 with a step counter k:
 *   v = [a]; a += 4; [a] = k; load [a]; LED = v; 3 nops
 *   [a] = k; load [a+4]; 3 nops
 *   half [a] = k; load [a+4]; 3 nops
 *   byte [a] = k; load [a+4]; k += 1
 * Every delay slot does part of the work: a pass takes exactly 22 instructions
 * a step and 3 more (resetting k, the branch back and resetting a).
 */
        .set    noreorder
        .set    noat
        .text
        .globl  _dcache_rw
        .ent    _dcache_rw
_dcache_rw:
        lui     $t3, 0xa000             /* LED port */
        lui     $t4, 0x4011             /* a at the end of a pass: 0x40110000 */
        lui     $t0, 0x4001             /* a = 0x40010000 */
.Lpass:
        move    $t1, $zero              /* k = 0 */
.Lstep:
        lw      $t2, 0($t0)             /* v = [a] */
        addiu   $t0, $t0, 4
        sw      $t1, 0($t0)
        lw      $t5, 0($t0)
        sw      $t2, 0($t3)             /* LEDs show v */
        nop
        nop
        nop
        sw      $t1, 0($t0)
        lw      $t5, 4($t0)
        nop
        nop
        nop
        sh      $t1, 0($t0)
        lw      $t5, 4($t0)
        nop
        nop
        nop
        sb      $t1, 0($t0)
        lw      $t5, 4($t0)
        bne     $t0, $t4, .Lstep
        addiu   $t1, $t1, 1             /* k += 1, in the delay slot: no idle cycle */
        b       .Lpass
        lui     $t0, 0x4001             /* a = 0x40010000 again, in the delay slot */
        .end    _dcache_rw
