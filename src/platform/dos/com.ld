/*
** A tiny-model .COM: code, data, .bss and stack in one 64 KB segment, the
** code at 100h behind the program segment prefix.
*/
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS {
  . = 0x100;
  .text   : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data   : { *(.data .data.*) }
  __com_end = .;
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.* COMMON) __bss_end = .; }
  /* Nothing here runs constructors; a dynamic initialiser must not slip in. */
  .init_array : { __init_array_start = .; *(.init_array .init_array.* .ctors .ctors.*) __init_array_end = .; }
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors*) }
  ASSERT(__init_array_end == __init_array_start, "static constructors are not run in the .COM")
  ASSERT(__com_end <= 0xFF00, ".COM image too large")
  ASSERT(__bss_end <= 0xF000, "code+data+bss leave < 4 KB for the stack")
}
