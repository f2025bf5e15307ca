/*
** The real-mode implementation of the platform seam: what its files share.
** JOINPAK.COM is built twice from these files, by g++ for the 386 and by
** Open Watcom for the 8086; only each compiler's own part is apart.
**
**   dos_machine.cpp    vectors, the program's segment and stack, the end
**   dos_files.cpp      the INT 21h services
**   dos_bios.cpp       INT 10h, INT 16h, far memory, ports
**   dos_calls_gcc.h    the register calls, as g++ inline assembly
**   dos_calls_watcom.h the same, as Open Watcom #pragma aux
**
**   g++:    crt0.S (entry at 100h, the processor check, the .bss cleared),
**           interrupt_stubs.S (the entries of vectors 00h, 04h, 23h, 24h),
**           dos_memory.cpp (the memory functions g++ may call), com.ld
**   wpp:    crt0_watcom.asm (entry at 100h, the .bss cleared),
**           interrupt_stubs_watcom.asm, runtime_watcom.asm (the resume point
**           and the helpers wpp's code calls: 32-bit multiply and divide)
**
**   include/           <cstdint>, <cstddef>, <cstdarg> for both compilers
**
** The program is a tiny-model .COM: CS = DS = ES = SS while the program's
** own code runs, so a near pointer is an offset in that one segment.  g++
** gives pointers 32 bits, of which the high 16 are zero.
*/
#ifndef JOINPAK_DOS_H
#define JOINPAK_DOS_H

#include "platform/compiler.h"

#include <cstdint>

/* What an interrupt takes and gives, for the calls that pass many. */
struct DosRegisters {
  uint16_t ax, bx, cx, dx, si, di;
};
struct BiosRegisters {
  uint16_t ax, bx, cx, dx;
};

#ifdef __WATCOMC__
#include "dos_calls_watcom.h"
#else
#include "dos_calls_gcc.h"
#endif

/* AX for INT 21h: AH the function (FN_*), AL the subfunction. */
inline uint16_t DosFunction(uint8_t function, uint8_t subfunction = 0) {
  return (uint16_t)(function << 8 | subfunction);
}

/* The 16-bit offset of a pointer into the program's segment. */
inline uint16_t NearOffset(const void *pointer) {
  return (uint16_t)(uintptr_t)pointer;
}

#endif
