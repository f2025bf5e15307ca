/*
** The INT 21h services: each call loads its registers and reads DOS's
** answer, and a carry becomes minus DOS's error number (checked in DOSBox
** 0.74: a missing file gives 2, a missing directory or unknown drive 3).
*/
#include "dos.h"

#include "platform/platform.h"

/* INT 21h with the registers given; true when DOS set the carry. */
static bool NO_INLINE CallDos(DosRegisters *r) {
  return Int21(r);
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
  DosRegisters r = Registers(DosFunction(FN_DIRECT_OUTPUT), 0, 0, character);
  CallDos(&r);
}

uint8_t DosFlushAndInput(uint8_t function) {
  DosRegisters r = Registers(DosFunction(FN_FLUSH_AND_INPUT, function));
  CallDos(&r);
  return (uint8_t)r.ax;
}

void DosResetDisks() {
  DosRegisters r = Registers(DosFunction(FN_RESET_DISKS));
  CallDos(&r);
}

uint8_t DosCurrentDrive() {
  DosRegisters r = Registers(DosFunction(FN_CURRENT_DRIVE));
  CallDos(&r);
  return (uint8_t)r.ax;
}

void DosSetTransferArea(void *area) {
  DosRegisters r = Registers(DosFunction(FN_SET_TRANSFER_AREA), 0, 0, NearOffset(area));
  CallDos(&r);
}

uint16_t DosVersion() {
  DosRegisters r = Registers(DosFunction(FN_VERSION));
  CallDos(&r);
  return r.ax;
}

uint8_t DosGetBreakCheck() {
  DosRegisters r = Registers(DosFunction(FN_BREAK_CHECK, 0));
  CallDos(&r);
  return (uint8_t)r.dx;
}

void DosSetBreakCheck(uint8_t on) {
  DosRegisters r = Registers(DosFunction(FN_BREAK_CHECK, 1), 0, 0, on);
  CallDos(&r);
}

uint16_t DosFreeSpace(uint8_t drive) {
  DosRegisters r = Registers(DosFunction(FN_FREE_SPACE), 0, 0, drive);
  CallDos(&r);
  return r.ax;
}

DosResult DosCreate(const char *path, uint16_t attribute) {
  return Result(Registers(DosFunction(FN_CREATE), 0, attribute, NearOffset(path)));
}

DosResult DosOpen(const char *path, uint8_t access) {
  return Result(Registers(DosFunction(FN_OPEN, access), 0, 0, NearOffset(path)));
}

DosResult DosClose(uint16_t handle) {
  return Done(Registers(DosFunction(FN_CLOSE), handle));
}

/* 3Fh and 40h run once per record each, so they load their registers
** themselves instead of going through CallDos. */
static inline DosResult Transfer(uint16_t ax, uint16_t handle, uint16_t count, uint16_t buffer) {
  return Int21Counted(ax, handle, count, buffer);
}

DosResult DosRead(uint16_t handle, void *buffer, uint16_t count) {
  return Transfer(DosFunction(FN_READ), handle, count, NearOffset(buffer));
}

DosResult DosWrite(uint16_t handle, const void *buffer, uint16_t count) {
  return Transfer(DosFunction(FN_WRITE), handle, count, NearOffset(buffer));
}

/* From the start of the file (AL = 0). */
DosResult DosSeek(uint16_t handle, uint32_t offset) {
  return Done(
      Registers(DosFunction(FN_SEEK, 0), handle, (uint16_t)(offset >> 16), (uint16_t)offset));
}

DosResult DosDeviceInfo(uint16_t handle) {
  DosRegisters r = Registers(DosFunction(FN_DEVICE_INFO, 0), handle);
  if (CallDos(&r)) return -(DosResult)r.ax;
  return (DosResult)r.dx;
}

DosResult DosCurrentDirectory(uint8_t drive, char *buffer64) {
  DosRegisters r = Registers(DosFunction(FN_CURRENT_DIRECTORY), 0, 0, drive);
  r.si = NearOffset(buffer64);
  return Done(r);
}

/* 4Ah takes the block's segment in ES, which the compiler takes to equal
** DS, so it is loaded and put back around the call. */
DosResult DosResizeBlock(uint16_t segment, uint16_t paragraphs, uint16_t *largest) {
  uint16_t ax = DosFunction(FN_RESIZE_BLOCK), bx = paragraphs;
  if (!Int21WithEs(segment, &ax, &bx)) return 0;
  *largest = bx;
  return -(DosResult)ax;
}

DosResult DosFindFirst(const char *pattern, uint16_t attributes) {
  return Done(Registers(DosFunction(FN_FIND_FIRST), 0, attributes, NearOffset(pattern)));
}

/* 59h (BX = 0) leaves CL, DX, SI, DI, BP, DS and ES changed. */
uint16_t DosExtendedError() {
  return Int21KeepingAll(DosFunction(FN_EXTENDED_ERROR), 0);
}
