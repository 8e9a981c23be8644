/* One layout for both builds of a differential test program, so that
   addresses (link registers, the data buffer) are the same on the board
   and under qemu-mipsel. */
ENTRY(_start)
SECTIONS
{
  . = 0x40000000;
  .text : { *(.text .text.*) }
  . = ALIGN(4096);
  .data : { *(.data .data.*) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.comment) }
}
