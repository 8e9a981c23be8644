/* Link layout of every board image.
 *
 *   0x40000000  .start   reset entry
 *   0x40000180  .ktext   exception entry and return
 *               .init .text .fini .rodata .eh_frame, build-id note
 *   next 4 KiB  .ctors .dtors .jcr .data .sdata | .sbss .bss   (second segment)
 *
 * Heap from `end` up to the stack, which starts at 0x7fffeff0 and grows down.
 */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(entry)
EXTERN(entry xcptlow_handler _init)

stack_ptr      = 0x7fffeff0;
sys_led_port   = 0xa0000000;
sys_timer_usec = 0xa0000008;
sys_timer_sec  = 0xa000000c;
sys_uart_data  = 0xa0010000;
sys_uart_stat  = 0xa0010004;
sys_uart_baud  = 0xa0010008;
baudrate       = 13;

PHDRS
{
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}

SECTIONS
{
  . = 0x40000000;
  .start : {
    _entry = .; __entry = .; start = .; _start = .; __executable_start = .;
    KEEP(*(.start))
  } :text

  .ktext 0x40000180 : { KEEP(*(.ktext)) } :text

  .init : { KEEP(*(.init)) } :text
  .text : {
    _ftext = .;
    *(.text .text.* .gnu.linkonce.t.*)
    *(.mips16.fn.* .mips16.call.*)
  } :text
  .fini : { KEEP(*(.fini)) } :text
  .rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) } :text
  /* Frame descriptions for the unwinder: it registers them from
     __eh_frame_start on its first lookup, and its .eh_frame_end is the zero
     word that ends them. */
  .eh_frame : {
    __eh_frame_start = .;
    KEEP(*(.eh_frame))
    KEEP(*(.eh_frame_end))
  } :text
  .gcc_except_table : { *(.gcc_except_table .gcc_except_table.*) } :text
  /* Kept: readelf -A reads the ISA and the FP ABI from it. */
  .MIPS.abiflags : { *(.MIPS.abiflags) } :text
  /* The compiler driver asks for a build id unless told otherwise; without a
     place here the note would start a segment of its own at 0x40000000. */
  .note.gnu.build-id : { KEEP(*(.note.gnu.build-id)) } :text
  /* Created by the linker: in a static image at most a few empty R_MIPS_NONE
     entries, which nothing reads. The image check after the link
     (listing.cmake) refuses any real dynamic relocation. */
  .rel.dyn : { *(.rel.dyn) } :text

  . = ALIGN(4096);
  /* Constructors of every kind run forward from __ctors_start by _init. */
  .ctors : {
    __ctors_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP(*(.init_array .ctors))
    __ctors_end = .;
  } :data
  .dtors : {
    KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*) SORT_BY_INIT_PRIORITY(.dtors.*)))
    KEEP(*(.fini_array .dtors))
  } :data
  .jcr : { KEEP(*(.jcr)) } :data
  .data : {
    _fdata = .;
    KEEP(*(.startdata))
    *(.data .data.* .gnu.linkonce.d.*)
  } :data
  . = ALIGN(16);
  _gp = . + 0x7ff0;
  .sdata : {
    /* The image's handle for destructors registered with __cxa_atexit: the
       compiler reaches it gp-relative, and only its address matters. */
    PROVIDE_HIDDEN(__dso_handle = .);
    *(.lit8) *(.lit4)
    *(.sdata .sdata.* .gnu.linkonce.s.*)
    . = ALIGN(4);
  } :data
  _edata = .; _fbss = .; __bss_start = .;
  .sbss ALIGN(8) : { *(.sbss .sbss.* .gnu.linkonce.sb.*) *(.scommon) } :data
  .bss ALIGN(8) : { *(.bss .bss.* .gnu.linkonce.b.*) *(COMMON) . = ALIGN(4); } :data
  end = .; _end = .;

  /* Not loaded: ABI markers and debug information for the tools. */
  .gnu.attributes 0 : { KEEP(*(.gnu.attributes)) }
  .mdebug.abi32 0 : { KEEP(*(.mdebug.abi32)) }
  .pdr 0 : { *(.pdr) }
  .debug_info 0 : { *(.debug_info .gnu.linkonce.wi.*) }
  .debug_abbrev 0 : { *(.debug_abbrev) }
  .debug_line 0 : { *(.debug_line .debug_line.* .debug_line_end) }
  .debug_line_str 0 : { *(.debug_line_str) }
  .debug_str 0 : { *(.debug_str) }
  .debug_str_offsets 0 : { *(.debug_str_offsets) }
  .debug_addr 0 : { *(.debug_addr) }
  .debug_aranges 0 : { *(.debug_aranges) }
  .debug_frame 0 : { *(.debug_frame) }
  .debug_loc 0 : { *(.debug_loc) }
  .debug_loclists 0 : { *(.debug_loclists) }
  .debug_ranges 0 : { *(.debug_ranges) }
  .debug_rnglists 0 : { *(.debug_rnglists) }
  .debug_macro 0 : { *(.debug_macro) }
  .debug_macinfo 0 : { *(.debug_macinfo) }
  .debug_names 0 : { *(.debug_names) }
  .debug_pubnames 0 : { *(.debug_pubnames) }
  .debug_pubtypes 0 : { *(.debug_pubtypes) }
  .debug_types 0 : { *(.debug_types) }
  /DISCARD/ : {
    *(.reginfo) *(.MIPS.options) *(.note.GNU-stack) *(.gnu_debuglink) *(.comment)
  }
}
