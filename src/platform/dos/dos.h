/*
** The real-mode implementation of the platform seam: what its files share.
**
**   crt0.S             entry at 100h, the .bss cleared, DosMain called
**   interrupt_stubs.S  the entries of vectors 00h, 04h, 23h and 24h
**   dos_machine.cpp    vectors, the program's segment and stack, the end
**   dos_files.cpp      the INT 21h services
**   dos_bios.cpp       INT 10h, INT 16h, far memory, ports
**   dos_memory.cpp     the memory functions the compiler may call
**   include/           <cstdint>, <cstddef>, <cstdarg> over the compiler's
**                      own freestanding headers
**   com.ld             the linker script: one segment, code at 100h
**
** The program is a tiny-model .COM: CS = DS = ES = SS all the time, so a
** near pointer is an offset in that one segment.  g++ gives pointers 32
** bits, of which the high 16 are zero.
*/
#ifndef JOINPAK_DOS_H
#define JOINPAK_DOS_H

#include <cstdint>

/* The 16-bit offset of a pointer into the program's segment. */
inline uint16_t NearOffset(const void *pointer) {
  return (uint16_t)(uintptr_t)pointer;
}

/* The program's own segment: the PSP's, for a .COM. */
inline uint16_t CodeSegment() {
  uint16_t segment;
  asm volatile("movw %%cs, %0" : "=r"(segment));
  return segment;
}

#endif
