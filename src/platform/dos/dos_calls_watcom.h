/*
** The register calls of the real-mode platform, for Open Watcom's wpp (the
** 8086 build): the same calls as dos_calls_gcc.h, each an inline sequence
** of 8086 instructions given by #pragma aux with the registers it takes,
** gives and changes.
**
** wpp's small model keeps DS = SS and may use ES for anything, so a call
** that passes a buffer in ES loads ES itself.  Some BIOSes change BP, DS or
** ES in their video services, so every INT 10h keeps them.
*/
#ifndef JOINPAK_DOS_CALLS_WATCOM_H
#define JOINPAK_DOS_CALLS_WATCOM_H

#include <cstdint>

/* The stubs pass the entry's arguments on the stack (the pragma below). */
#define STACK_ARGUMENTS

extern "C" {
/* Called from assembly by these names. */
uint8_t DosEnterHandler(uint32_t number, uint32_t ax, uint32_t di, uint32_t deviceAttribute,
                        uint32_t faultSegment, uint32_t faultOffset);
void DosMain();
void DosDivideEntry();
void DosOverflowEntry();
void DosBreakEntry();
void DosCriticalEntry();
extern char __bss_end[];

uint16_t CodeSegment();
uint16_t StackPointer();
void DisableInterrupts();
void EnableInterrupts();
bool Int21(DosRegisters *r);
int32_t Int21Counted(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx);
void Int21WithDs(uint16_t ax, uint16_t ds, uint16_t dx);
uint16_t Int21ForEs(uint16_t ax, uint16_t *bx);
bool Int21WithEs(uint16_t es, uint16_t *ax, uint16_t *bx);
uint16_t Int21KeepingAll(uint16_t ax, uint16_t bx);
NO_RETURN void Int21ToEnd(uint16_t ax);
NO_RETURN void JumpToPspStart();
void Int10(BiosRegisters *r);
void Int10Short(uint16_t ax, uint16_t bx, uint16_t dx);
uint16_t Int10WithDi(uint16_t ax, uint16_t bx, uint16_t di);
uint16_t Int16(uint16_t ax);
bool Int16Zero(uint16_t *ax);
uint8_t ShiftedByCount32();
uint8_t PeekByte(uint16_t segment, uint16_t offset);
uint16_t PeekWord(uint16_t segment, uint16_t offset);
void PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);
void StoreCells(uint16_t segment, uint16_t offset, uint16_t si, uint16_t count, uint8_t attribute);
uint8_t InByte(uint16_t port);
void OutByte(uint16_t port, uint8_t value);
}

/* clang-format off */
#pragma aux DosEnterHandler "*" parm caller [] value [al] modify [ax bx cx dx si di es]
#pragma aux DosMain "*" aborts
#pragma aux DosDivideEntry "*"
#pragma aux DosOverflowEntry "*"
#pragma aux DosBreakEntry "*"
#pragma aux DosCriticalEntry "*"
#pragma aux __bss_end "*"

#pragma aux CodeSegment = "mov ax, cs" value [ax] modify exact [ax]
#pragma aux StackPointer = "mov ax, sp" value [ax] modify exact [ax]
#pragma aux DisableInterrupts = "cli" modify exact []
#pragma aux ShiftedByCount32 = "mov al, 1" "mov cl, 32" "shl al, cl" value [al] modify exact [al cl]
#pragma aux EnableInterrupts = "sti" modify exact []

/* r in BX, and kept on the stack while DOS has BX. */
#pragma aux Int21 = \
    "push bx" \
    "mov ax, [bx]" \
    "mov cx, [bx+4]" \
    "mov dx, [bx+6]" \
    "mov si, [bx+8]" \
    "mov di, [bx+10]" \
    "mov bx, [bx+2]" \
    "int 21h" \
    "push bx" \
    "mov bx, sp" \
    "mov bx, [bx+2]" \
    "pop word ptr [bx+2]" \
    "mov [bx], ax" \
    "mov [bx+4], cx" \
    "mov [bx+6], dx" \
    "mov [bx+8], si" \
    "mov [bx+10], di" \
    "pop bx" \
    "mov al, 0" \
    "adc al, al" \
    parm [bx] value [al] modify [ax bx cx dx si di]

/* DX becomes 0, or FFFFh after a carry, and then negates AX: DX:AX is AX
** or minus AX as a DosResult, without a jump. */
#pragma aux Int21Counted = \
    "int 21h" \
    "sbb dx, dx" \
    "xor ax, dx" \
    "sub ax, dx" \
    parm [ax] [bx] [cx] [dx] value [dx ax] modify [ax bx cx dx]

#pragma aux Int21WithDs = \
    "push ds" \
    "mov ds, cx" \
    "int 21h" \
    "pop ds" \
    parm [ax] [cx] [dx] modify [ax]

#pragma aux Int21ForEs = \
    "push es" \
    "int 21h" \
    "mov [si], bx" \
    "mov ax, es" \
    "pop es" \
    parm [ax] [si] value [ax] modify [ax bx]

#pragma aux Int21WithEs = \
    "push es" \
    "mov es, cx" \
    "mov ax, [si]" \
    "mov bx, [di]" \
    "int 21h" \
    "pop es" \
    "mov [si], ax" \
    "mov [di], bx" \
    "mov al, 0" \
    "adc al, al" \
    parm [cx] [si] [di] value [al] modify [ax bx]

#pragma aux Int21KeepingAll = \
    "push ds" \
    "push es" \
    "push bp" \
    "int 21h" \
    "pop bp" \
    "pop es" \
    "pop ds" \
    parm [ax] [bx] value [ax] modify [ax bx cx dx si di]

#pragma aux Int21ToEnd = "int 21h" parm [ax] aborts

/* The 8086 has no push of an immediate. */
#pragma aux JumpToPspStart = \
    "push cs" \
    "xor ax, ax" \
    "push ax" \
    "retf" \
    aborts

/* r in BX, kept on the stack; DS may come back changed, so r is written
** through SS, which is DS in this program. */
#pragma aux Int10 = \
    "push ds" \
    "push es" \
    "push bp" \
    "push ds" \
    "pop es" \
    "push bx" \
    "mov ax, [bx]" \
    "mov cx, [bx+4]" \
    "mov dx, [bx+6]" \
    "mov bx, [bx+2]" \
    "int 10h" \
    "mov bp, sp" \
    "mov bp, [bp]" \
    "mov ss:[bp], ax" \
    "mov ss:[bp+2], bx" \
    "mov ss:[bp+4], cx" \
    "mov ss:[bp+6], dx" \
    "pop bx" \
    "pop bp" \
    "pop es" \
    "pop ds" \
    parm [bx] modify [ax bx cx dx si di]

#pragma aux Int10Short = \
    "push ds" \
    "push es" \
    "push bp" \
    "int 10h" \
    "pop bp" \
    "pop es" \
    "pop ds" \
    parm [ax] [bx] [dx] modify [ax bx cx dx si di]

#pragma aux Int10WithDi = \
    "push ds" \
    "push es" \
    "push bp" \
    "push ds" \
    "pop es" \
    "int 10h" \
    "pop bp" \
    "pop es" \
    "pop ds" \
    parm [ax] [bx] [di] value [ax] modify [ax bx cx dx si di]

#pragma aux Int16 = "int 16h" parm [ax] value [ax] modify [ax]

/* The zero flag is bit 6 of the flags' low byte. */
#pragma aux Int16Zero = \
    "mov ax, [si]" \
    "int 16h" \
    "mov [si], ax" \
    "lahf" \
    "mov al, ah" \
    "mov cl, 6" \
    "shr al, cl" \
    "and al, 1" \
    parm [si] value [al] modify [ax cx]

#pragma aux PeekByte = \
    "push ds" \
    "mov ds, ax" \
    "mov al, [bx]" \
    "pop ds" \
    parm [ax] [bx] value [al] modify exact [ax]

#pragma aux PeekWord = \
    "push ds" \
    "mov ds, ax" \
    "mov ax, [bx]" \
    "pop ds" \
    parm [ax] [bx] value [ax] modify exact [ax]

#pragma aux PokeByte = \
    "push ds" \
    "mov ds, ax" \
    "mov [bx], dl" \
    "pop ds" \
    parm [ax] [bx] [dl] modify exact []

#pragma aux PokeWord = \
    "push ds" \
    "mov ds, ax" \
    "mov [bx], dx" \
    "pop ds" \
    parm [ax] [bx] [dx] modify exact []

/* lodsb, stosw, loop back to the lodsb: three instructions a cell.  The
** attribute goes straight into AH (widened in C++, wpp moved it through the
** stack a dozen times). */
#pragma aux StoreCells = \
    "push es" \
    "mov es, dx" \
    0xAC 0xAB 0xE2 0xFC \
    "pop es" \
    parm [dx] [di] [si] [cx] [ah] modify [ax cx si di]

#pragma aux InByte = "in al, dx" parm [dx] value [al] modify exact [al]
#pragma aux OutByte = "out dx, al" parm [dx] [al] modify exact []
/* clang-format on */

/* A shift by CL = 32: the 8086 and 8088 shift the byte out whole, the
** 80186 and later take the count modulo 32 and leave it. */
inline bool ShiftCountIsMasked() {
  return ShiftedByCount32() != 0;
}

#endif
