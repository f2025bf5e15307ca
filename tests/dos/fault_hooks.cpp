/*
** FAULTS.COM's directory lookups: what a failing floppy drive would do,
** which DOSBox never does.  The linker sends JOINPAK's calls of DosFindFirst
** here (--wrap); a pattern naming one of the directories below meets the
** fault first, from inside the real DOS platform's find-first, so that the
** real vector entries, stacks and the handler's jump back run as on DOS.
**
**   \NOTREADY\  INT 24h: drive not ready, on a block device that the flags
**               do not call a disk (only the device attribute says so)
**   \DEVICE\    INT 24h: not ready, on a character device
**   \PROTECT\   INT 24h: write protect, on a disk write
**   \DIVIDE\    a division by zero
**
** A handler that answers instead of leaving the call is taken as "ignore",
** and the lookup goes on.
*/
#include "platform/platform.h"

extern "C" {
DosResult __real_DosFindFirst(const char *pattern, uint16_t attributes);
DosResult __wrap_DosFindFirst(const char *pattern, uint16_t attributes);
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

static void DivideByZero() {
  uint16_t ax = 1, dx = 0, divisor = 0;
  asm volatile("divw %w2" : "+a"(ax), "+d"(dx) : "r"(divisor) : "cc");
}

DosResult __wrap_DosFindFirst(const char *pattern, uint16_t attributes) {
  const uint8_t allowed = CF_FAIL_ALLOWED | CF_RETRY_ALLOWED | CF_IGNORE_ALLOWED;
  if (Names(pattern, "\\NOTREADY\\")) RaiseCritical(allowed | CF_NOT_DISK, CE_NOT_READY, 0x0080);
  if (Names(pattern, "\\DEVICE\\")) RaiseCritical(allowed | CF_NOT_DISK, CE_NOT_READY, 0x8000);
  if (Names(pattern, "\\PROTECT\\")) RaiseCritical(allowed | CF_WRITE, CE_WRITE_PROTECT, 0);
  if (Names(pattern, "\\DIVIDE\\")) DivideByZero();
  return __real_DosFindFirst(pattern, attributes);
}
