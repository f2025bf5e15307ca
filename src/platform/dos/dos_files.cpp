/*
** The INT 21h services: each call loads its registers and reads DOS's
** answer, and a carry becomes minus DOS's error number (checked in DOSBox
** 0.74: a missing file gives 2, a missing directory or unknown drive 3).
*/
#include "dos.h"

#include "platform/platform.h"

namespace {
struct DosRegisters {
  uint16_t ax, bx, cx, dx, si, di;
};
} // namespace

/* INT 21h with the registers given; true when DOS set the carry. */
static bool __attribute__((noinline)) CallDos(DosRegisters *r) {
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

static DosRegisters Registers(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  DosRegisters r = {ax, bx, cx, dx, 0, 0};
  return r;
}

/* AX as the result, or minus AX when the carry is set. */
static DosResult Result(DosRegisters r) {
  if (CallDos(&r)) return -(DosResult)r.ax;
  return (DosResult)r.ax;
}

static DosResult Done(DosRegisters r) {
  if (CallDos(&r)) return -(DosResult)r.ax;
  return 0;
}

void DosDirectOutput(uint8_t character) {
  DosRegisters r = Registers(0x0600, 0, 0, character);
  CallDos(&r);
}

uint8_t DosFlushAndInput(uint8_t function) {
  DosRegisters r = Registers((uint16_t)(0x0C00 | function));
  CallDos(&r);
  return (uint8_t)r.ax;
}

void DosResetDisks() {
  DosRegisters r = Registers(0x0D00);
  CallDos(&r);
}

uint8_t DosCurrentDrive() {
  DosRegisters r = Registers(0x1900);
  CallDos(&r);
  return (uint8_t)r.ax;
}

void DosSetTransferArea(void *area) {
  DosRegisters r = Registers(0x1A00, 0, 0, NearOffset(area));
  CallDos(&r);
}

uint16_t DosVersion() {
  DosRegisters r = Registers(0x3000);
  CallDos(&r);
  return r.ax;
}

uint8_t DosGetBreakCheck() {
  DosRegisters r = Registers(0x3300);
  CallDos(&r);
  return (uint8_t)r.dx;
}

void DosSetBreakCheck(uint8_t on) {
  DosRegisters r = Registers(0x3301, 0, 0, on);
  CallDos(&r);
}

uint16_t DosFreeSpace(uint8_t drive) {
  DosRegisters r = Registers(0x3600, 0, 0, drive);
  CallDos(&r);
  return r.ax;
}

DosResult DosCreate(const char *path, uint16_t attribute) {
  return Result(Registers(0x3C00, 0, attribute, NearOffset(path)));
}

DosResult DosOpen(const char *path, uint8_t access) {
  return Result(Registers((uint16_t)(0x3D00 | access), 0, 0, NearOffset(path)));
}

DosResult DosClose(uint16_t handle) {
  return Done(Registers(0x3E00, handle));
}

/* 3Fh and 40h run once per record each, so they load their registers
** themselves instead of going through CallDos. */
static DosResult Transfer(uint16_t ax, uint16_t handle, uint16_t count, uint16_t buffer) {
  bool carry;
  asm volatile("int $0x21"
               : "+a"(ax), "+b"(handle), "+c"(count), "+d"(buffer), "=@ccc"(carry)
               :
               : "memory");
  return carry ? -(DosResult)ax : (DosResult)ax;
}

DosResult DosRead(uint16_t handle, void *buffer, uint16_t count) {
  return Transfer(0x3F00, handle, count, NearOffset(buffer));
}

DosResult DosWrite(uint16_t handle, const void *buffer, uint16_t count) {
  return Transfer(0x4000, handle, count, NearOffset(buffer));
}

DosResult DosSeek(uint16_t handle, uint32_t offset) {
  return Done(Registers(0x4200, handle, (uint16_t)(offset >> 16), (uint16_t)offset));
}

DosResult DosDeviceInfo(uint16_t handle) {
  DosRegisters r = Registers(0x4400, handle);
  if (CallDos(&r)) return -(DosResult)r.ax;
  return (DosResult)r.dx;
}

DosResult DosCurrentDirectory(uint8_t drive, char *buffer64) {
  DosRegisters r = Registers(0x4700, 0, 0, drive);
  r.si = NearOffset(buffer64);
  return Done(r);
}

/* 4Ah takes the block's segment in ES, which the compiler takes to equal
** DS at all times, so it is loaded and put back around the call. */
DosResult DosResizeBlock(uint16_t segment, uint16_t paragraphs, uint16_t *largest) {
  uint16_t ax = 0x4A00, bx = paragraphs;
  bool carry;
  asm volatile("pushw %%es\n\t"
               "movw %w3, %%es\n\t"
               "int $0x21\n\t"
               "popw %%es"
               : "+a"(ax), "+b"(bx), "=@ccc"(carry)
               : "r"(segment)
               : "memory");
  if (!carry) return 0;
  *largest = bx;
  return -(DosResult)ax;
}

DosResult DosFindFirst(const char *pattern, uint16_t attributes) {
  return Done(Registers(0x4E00, 0, attributes, NearOffset(pattern)));
}

/* 59h leaves CL, DX, SI, DI, BP, DS and ES changed. */
uint16_t DosExtendedError() {
  uint16_t ax = 0x5900, bx = 0;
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
