/*
** FAULTS.COM: JOINPAK.COM with the DOS calls it makes on files passing
** through here first (the linker's --wrap), so that a test can meet a
** critical error at each kind of call, or a divide fault, which DOSBox
** never raises and a real DOS raises only for real hardware.  The fault is
** raised from inside the real DOS platform's call, so that the real vector
** entries, stacks and the handler's jump back run as on DOS.  What asks for
** a fault is a directory in a path (or drive D:), so that a test picks it
** with the command tail or the current directory:
**
**   call             asked for by                      critical error raised
**   36h free space   drive D: (the tail D:)            not ready, on a disk
**   3Ch create       a path through \F3C\ (the output) write protect
**   3Dh open         a path through \F3D\ (a piece)    unknown media
**   3Eh close        a handle opened through \F3E\     write fault
**   3Fh read         a handle opened through \F3F\     read fault
**   40h write        a handle opened through \F40\     unknown unit
**   4Eh find first   \NOTREADY\  not ready, on a block device that the flags
**                                do not call a disk (only the attribute does)
**                    \DEVICE\    not ready, on a character device
**                    \PROTECT\   write protect, on a disk write
**                    \DIVIDE\    a division by zero (no critical error)
**
** A handle's fault is raised once; the close that the handler then makes
** goes through.  A handler that answers instead of leaving the call is
** taken as "ignore", and the call goes on.
**
** Every critical error the handler sees, raised here or by DOS itself, is
** noted in FaultsCriticalSeen (AX and DI as DOS passed them, the device
** attribute, a count), which a test reads from the machine's memory.
*/
#include "platform/platform.h"

extern "C" {
DosResult __real_DosFindFirst(const char *pattern, uint16_t attributes);
DosResult __wrap_DosFindFirst(const char *pattern, uint16_t attributes);
uint16_t __real_DosFreeSpace(uint8_t drive);
uint16_t __wrap_DosFreeSpace(uint8_t drive);
DosResult __real_DosCreate(const char *path, uint16_t attribute);
DosResult __wrap_DosCreate(const char *path, uint16_t attribute);
DosResult __real_DosOpen(const char *path, uint8_t access);
DosResult __wrap_DosOpen(const char *path, uint8_t access);
DosResult __real_DosClose(uint16_t handle);
DosResult __wrap_DosClose(uint16_t handle);
DosResult __real_DosRead(uint16_t handle, void *buffer, uint16_t count);
DosResult __wrap_DosRead(uint16_t handle, void *buffer, uint16_t count);
DosResult __real_DosWrite(uint16_t handle, const void *buffer, uint16_t count);
DosResult __wrap_DosWrite(uint16_t handle, const void *buffer, uint16_t count);
uint8_t __real__Z20CriticalErrorHandlerP14InterruptFrame(InterruptFrame *frame);
uint8_t __wrap__Z20CriticalErrorHandlerP14InterruptFrame(InterruptFrame *frame);

/* Found by the tests through the linker's map: "INT24", then the words. */
struct CriticalSeen {
  char tag[6];
  uint16_t count, ax, di, attribute;
};
volatile CriticalSeen FaultsCriticalSeen = {{'I', 'N', 'T', '2', '4', 0}, 0, 0, 0, 0};
}

static bool Names(const char *pattern, const char *directory) {
  for (const char *p = pattern; *p != 0; ++p) {
    const char *a = p, *b = directory;
    while (*b != 0 && *a == *b) {
      ++a;
      ++b;
    }
    if (*b == 0) return true;
  }
  return false;
}

/* The device header DOS would pass in BP:SI; the attribute is at +4. */
static uint16_t DeviceHeader[9];

static void RaiseCritical(uint8_t flags, uint8_t number, uint16_t attribute) {
  DeviceHeader[2] = attribute;
  uint16_t ax = (uint16_t)(flags << 8), di = number;
  asm volatile("pushl %%ebp\n\t"
               "movw %%ds, %%bp\n\t"
               "int $0x24\n\t"
               "popl %%ebp"
               : "+a"(ax), "+D"(di)
               : "S"((uint16_t)(uintptr_t)DeviceHeader)
               : "memory", "cc");
}

static const uint8_t Allowed = CF_FAIL_ALLOWED | CF_RETRY_ALLOWED | CF_IGNORE_ALLOWED;

static void DivideByZero() {
  uint16_t ax = 1, dx = 0, divisor = 0;
  asm volatile("divw %w2" : "+a"(ax), "+d"(dx) : "r"(divisor) : "cc");
}

DosResult __wrap_DosFindFirst(const char *pattern, uint16_t attributes) {
  if (Names(pattern, "\\NOTREADY\\")) RaiseCritical(Allowed | CF_NOT_DISK, CE_NOT_READY, 0x0080);
  if (Names(pattern, "\\DEVICE\\")) RaiseCritical(Allowed | CF_NOT_DISK, CE_NOT_READY, 0x8000);
  if (Names(pattern, "\\PROTECT\\")) RaiseCritical(Allowed | CF_WRITE, CE_WRITE_PROTECT, 0);
  if (Names(pattern, "\\DIVIDE\\")) DivideByZero();
  return __real_DosFindFirst(pattern, attributes);
}

uint16_t __wrap_DosFreeSpace(uint8_t drive) {
  if (drive == 4) RaiseCritical(Allowed, CE_NOT_READY, 0);
  return __real_DosFreeSpace(drive);
}

DosResult __wrap_DosCreate(const char *path, uint16_t attribute) {
  if (Names(path, "\\F3C\\")) RaiseCritical(Allowed | CF_WRITE, CE_WRITE_PROTECT, 0);
  return __real_DosCreate(path, attribute);
}

/* The handles whose next close, read or write meets its fault. */
enum { FAULT_CLOSE, FAULT_READ, FAULT_WRITE, FAULT_KINDS };
static int32_t FaultyHandle[FAULT_KINDS] = {-1, -1, -1};

DosResult __wrap_DosOpen(const char *path, uint8_t access) {
  if (Names(path, "\\F3D\\")) RaiseCritical(Allowed, CE_UNKNOWN_MEDIA, 0);
  DosResult handle = __real_DosOpen(path, access);
  if (handle >= 0) {
    if (Names(path, "\\F3E\\")) FaultyHandle[FAULT_CLOSE] = handle;
    if (Names(path, "\\F3F\\")) FaultyHandle[FAULT_READ] = handle;
    if (Names(path, "\\F40\\")) FaultyHandle[FAULT_WRITE] = handle;
  }
  return handle;
}

/* Whether `handle` is the one marked for `kind`; the mark is used up. */
static bool FaultDue(int kind, uint16_t handle) {
  if (FaultyHandle[kind] != handle) return false;
  FaultyHandle[kind] = -1;
  return true;
}

DosResult __wrap_DosClose(uint16_t handle) {
  if (FaultDue(FAULT_CLOSE, handle)) RaiseCritical(Allowed | CF_WRITE, CE_WRITE_FAULT, 0);
  return __real_DosClose(handle);
}

DosResult __wrap_DosRead(uint16_t handle, void *buffer, uint16_t count) {
  if (FaultDue(FAULT_READ, handle)) RaiseCritical(Allowed, CE_READ_FAULT, 0);
  return __real_DosRead(handle, buffer, count);
}

DosResult __wrap_DosWrite(uint16_t handle, const void *buffer, uint16_t count) {
  if (FaultDue(FAULT_WRITE, handle)) RaiseCritical(Allowed | CF_WRITE, CE_UNKNOWN_UNIT, 0);
  return __real_DosWrite(handle, buffer, count);
}

uint8_t __wrap__Z20CriticalErrorHandlerP14InterruptFrame(InterruptFrame *frame) {
  FaultsCriticalSeen.count = (uint16_t)(FaultsCriticalSeen.count + 1);
  FaultsCriticalSeen.ax = frame->ax;
  FaultsCriticalSeen.di = frame->di;
  FaultsCriticalSeen.attribute = frame->deviceAttribute;
  return __real__Z20CriticalErrorHandlerP14InterruptFrame(frame);
}
