/*
** The register calls of the real-mode platform, for g++ -m16: each one
** loads the registers an interrupt or an instruction takes and reads back
** what it gives, as GCC inline assembly.  The 8086 build has the same
** calls for Open Watcom in dos_calls_watcom.h; what each service passes is
** decided once, in the platform's own files.
**
** The code is a tiny-model .COM with CS = DS = ES = SS; g++ never uses FS
** and GS, so far memory goes through them.  Some BIOSes change BP, DS or
** ES in their video services, so every INT 10h keeps them.
*/
#ifndef JOINPAK_DOS_CALLS_GCC_H
#define JOINPAK_DOS_CALLS_GCC_H

#include <cstdint>

/* The interrupt entries call C++ with 32-bit arguments on the stack,
** whatever the build passes in registers. */
#define STACK_ARGUMENTS __attribute__((regparm(0)))

extern "C" {
/* Called from assembly, and the entries in interrupt_stubs.S. */
void DosDivideEntry();
void DosOverflowEntry();
void DosBreakEntry();
void DosCriticalEntry();
/* Ends of the .bss, from the linker script. */
extern char __bss_end[];

STACK_ARGUMENTS uint8_t DosEnterHandler(uint32_t number, uint32_t ax, uint32_t di,
                                        uint32_t deviceAttribute, uint32_t faultSegment,
                                        uint32_t faultOffset);
NO_RETURN void DosMain();
}

inline uint16_t CodeSegment() {
  uint16_t segment;
  asm volatile("movw %%cs, %0" : "=r"(segment));
  return segment;
}

static inline ALWAYS_INLINE uint16_t StackPointer() {
  uint32_t sp;
  asm volatile("movl %%esp, %0" : "=r"(sp));
  return (uint16_t)sp;
}

/* A shift by CL = 32: the 8086 and 8088 shift the byte out whole, the
** 80186 and later take the count modulo 32 and leave it. */
static inline ALWAYS_INLINE bool ShiftCountIsMasked() {
  uint8_t value = 1;
  asm volatile("shlb %%cl, %0" : "+q"(value) : "c"((uint8_t)32) : "cc");
  return value != 0;
}

static inline ALWAYS_INLINE void DisableInterrupts() {
  asm volatile("cli" ::: "memory");
}

static inline ALWAYS_INLINE void EnableInterrupts() {
  asm volatile("sti" ::: "memory");
}

/* INT 21h with all six registers; true when DOS set the carry. */
static inline ALWAYS_INLINE bool Int21(DosRegisters *r) {
  uint16_t ax = r->ax, bx = r->bx, cx = r->cx, dx = r->dx, si = r->si, di = r->di;
  bool carry;
  asm volatile("int $0x21"
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di), "=@ccc"(carry)
               :
               : "memory");
  r->ax = ax;
  r->bx = bx;
  r->cx = cx;
  r->dx = dx;
  r->si = si;
  r->di = di;
  return carry;
}

/* INT 21h with AX to DX, answering AX, or minus AX when DOS sets the
** carry (a DosResult). */
static inline ALWAYS_INLINE int32_t Int21Counted(uint16_t ax, uint16_t bx, uint16_t cx,
                                                 uint16_t dx) {
  bool carry;
  asm volatile("int $0x21" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(carry) : : "memory");
  return carry ? -(int32_t)ax : (int32_t)ax;
}

/* INT 21h with DS:DX. */
static inline ALWAYS_INLINE void Int21WithDs(uint16_t ax, uint16_t ds, uint16_t dx) {
  asm volatile("pushw %%ds\n\t"
               "movw %w1, %%ds\n\t"
               "int $0x21\n\t"
               "popw %%ds"
               :
               : "a"(ax), "r"(ds), "d"(dx)
               : "memory");
}

/* INT 21h answering in ES:BX (ES is given back). */
static inline ALWAYS_INLINE uint16_t Int21ForEs(uint16_t ax, uint16_t *bx) {
  uint16_t segment;
  asm volatile("pushw %%es\n\t"
               "int $0x21\n\t"
               "movw %%es, %w1\n\t"
               "popw %%es"
               : "+a"(ax), "=&r"(segment), "=b"(*bx)
               :
               : "memory");
  return segment;
}

/* INT 21h with a segment in ES, answering in AX, BX and the carry. */
static inline ALWAYS_INLINE bool Int21WithEs(uint16_t es, uint16_t *ax, uint16_t *bx) {
  bool carry;
  asm volatile("pushw %%es\n\t"
               "movw %w3, %%es\n\t"
               "int $0x21\n\t"
               "popw %%es"
               : "+a"(*ax), "+b"(*bx), "=@ccc"(carry)
               : "r"(es)
               : "memory");
  return carry;
}

/* INT 21h that may change every register but SS and SP (59h). */
static inline ALWAYS_INLINE uint16_t Int21KeepingAll(uint16_t ax, uint16_t bx) {
  asm volatile("pushw %%ds\n\t"
               "pushw %%es\n\t"
               "pushl %%ebp\n\t"
               "int $0x21\n\t"
               "popl %%ebp\n\t"
               "popw %%es\n\t"
               "popw %%ds"
               : "+a"(ax), "+b"(bx)
               :
               : "ecx", "edx", "esi", "edi", "memory");
  return ax;
}

/* INT 21h that does not come back (4Ch). */
NO_RETURN static inline ALWAYS_INLINE void Int21ToEnd(uint16_t ax) {
  asm volatile("int $0x21" : : "a"(ax) : "memory");
  __builtin_unreachable();
}

/* A far return to PSP:0000, where the INT 20h is. */
NO_RETURN static inline ALWAYS_INLINE void JumpToPspStart() {
  asm volatile("pushw %%cs\n\t"
               "pushw $0\n\t"
               "lretw"
               :
               :
               : "memory");
  __builtin_unreachable();
}

#define VIDEO_CALL                                                                                 \
  "pushw %%ds\n\t"                                                                                 \
  "pushw %%es\n\t"                                                                                 \
  "pushl %%ebp\n\t"                                                                                \
  "int $0x10\n\t"                                                                                  \
  "popl %%ebp\n\t"                                                                                 \
  "popw %%es\n\t"                                                                                  \
  "popw %%ds"

/* INT 10h with AX to DX (ES:DX, ES:DI are in the program's segment). */
static inline ALWAYS_INLINE void Int10(BiosRegisters *r) {
  uint16_t ax = r->ax, bx = r->bx, cx = r->cx, dx = r->dx;
  asm volatile(VIDEO_CALL
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
               :
               : "esi", "edi", "memory", "cc");
  r->ax = ax;
  r->bx = bx;
  r->cx = cx;
  r->dx = dx;
}

/* INT 10h with AX, BX and DX, nothing read back. */
static inline ALWAYS_INLINE void Int10Short(uint16_t ax, uint16_t bx, uint16_t dx) {
  asm volatile(VIDEO_CALL : "+a"(ax), "+b"(bx), "+d"(dx) : : "ecx", "esi", "edi", "memory", "cc");
}

/* INT 10h with ES:DI, answering in AX. */
static inline ALWAYS_INLINE uint16_t Int10WithDi(uint16_t ax, uint16_t bx, uint16_t di) {
  asm volatile(VIDEO_CALL : "+a"(ax), "+b"(bx), "+D"(di) : : "ecx", "edx", "esi", "memory", "cc");
  return ax;
}

/* INT 16h answering in AX; the second form gives the zero flag too. */
static inline ALWAYS_INLINE uint16_t Int16(uint16_t ax) {
  asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
  return ax;
}

static inline ALWAYS_INLINE bool Int16Zero(uint16_t *ax) {
  bool zero;
  asm volatile("int $0x16" : "+a"(*ax), "=@ccz"(zero) : : "memory");
  return zero;
}

static inline ALWAYS_INLINE uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\t"
               "movb %%fs:(%%bx), %0"
               : "=q"(value)
               : "r"(segment), "b"(offset)
               : "memory");
  return value;
}

static inline ALWAYS_INLINE uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  uint16_t value;
  asm volatile("movw %w1, %%fs\n\t"
               "movw %%fs:(%%bx), %0"
               : "=r"(value)
               : "r"(segment), "b"(offset)
               : "memory");
  return value;
}

static inline ALWAYS_INLINE void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %w0, %%gs\n\t"
               "movb %2, %%gs:(%%bx)"
               :
               : "r"(segment), "b"(offset), "q"(value)
               : "memory");
}

static inline ALWAYS_INLINE void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  asm volatile("movw %w0, %%gs\n\t"
               "movw %2, %%gs:(%%bx)"
               :
               : "r"(segment), "b"(offset), "r"(value)
               : "memory");
}

/* `count` (not 0) cells from DS:SI's bytes and the attribute, in AH:
** three instructions a cell. */
static inline ALWAYS_INLINE void StoreCells(uint16_t segment, uint16_t offset, uint16_t si,
                                            uint16_t count, uint8_t attribute) {
  asm volatile("pushw %%es\n\t"
               "movw %w4, %%es\n\t"
               "1:\n\t"
               "lodsb\n\t"
               "stosw\n\t"
               "loop 1b\n\t"
               "popw %%es"
               : "+S"(si), "+D"(offset), "+c"(count)
               : "a"((uint16_t)(attribute << 8)), "r"(segment)
               : "memory");
}

static inline ALWAYS_INLINE uint8_t InByte(uint16_t port) {
  uint8_t value;
  asm volatile("inb %%dx, %0" : "=a"(value) : "d"(port));
  return value;
}

static inline ALWAYS_INLINE void OutByte(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %%dx" : : "a"(value), "d"(port));
}

#endif
