/* Layout of the workload image: code from 0x40000000, then data. */
ENTRY(_start)
SECTIONS
{
  . = 0x40000000;
  .text : { *(.text.start) *(.text .text.*) }
  . = ALIGN(4096);
  .data : { *(.data .data.* .rodata .rodata.*) }
  .bss : { *(.bss .bss.* COMMON) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.comment) }
}
