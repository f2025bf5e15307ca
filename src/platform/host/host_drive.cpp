/*
** What every kind of drive uses (see host_drive.h): failing a call with a
** DOS error code, the one table that turns host errors into DOS's answers,
** the critical error raised as DOS would, the handles and the transfer
** area that find-first fills.
**
** Host errors become what DOS answers through one table, whatever call met
** them (open, read, write, close, a directory's walk or the status of an
** entry): ENOENT 2 or 3, EACCES 5, EMFILE 4; a read-only file system is a
** write-protected disk and EIO a failing one (critical errors); a full file
** system takes a write short, as DOS does.
*/
#include "platform/host/host_drive.h"

#include "platform/host/diagnostic.h"
#include "platform/pc_model/vector_table.h"

#include <cerrno>
#include <cstring>

enum { MAX_HANDLES = 20, FIRST_FILE_HANDLE = 5, STANDARD_HANDLES = 3 };

static HostHandle Handles[MAX_HANDLES];
static uint8_t *TransferArea;
static uint16_t LastError;

DosResult Fail(uint16_t error) {
  DiagnosticCallFailed(DiagnosticDosErrorReason(error));
  LastError = error;
  return -(DosResult)error;
}

uint16_t LastDosError() {
  return LastError;
}

/* The program's handler answers; with none, the call fails. */
DosResult CriticalFailure(uint8_t number, bool write, int drive) {
  DiagnosticCallFailed(DiagnosticCriticalReason(number)); /* the handler may not return */
  EnterCriticalHandler(number, write, drive, false, 0, HOST_DOS_VERSION, CA_FAIL);
  return Fail(number == CE_NOT_READY ? DE_PATH_NOT_FOUND : DE_FAIL_ON_CRITICAL);
}

/* What an errno means to DOS. */
enum ErrnoMeaning {
  MEANS_MISSING,   /* the caller's "not found": file or path */
  MEANS_DOS_ERROR, /* the DOS error code of the rule */
  MEANS_CRITICAL,  /* the critical error of the rule */
  MEANS_DISK_FULL  /* a write is taken short; any other call is refused */
};

struct ErrnoRule {
  int error;
  ErrnoMeaning meaning;
  uint16_t code;
};

static const ErrnoRule ErrnoRules[] = {
    {ENOENT, MEANS_MISSING, 0},
    {ELOOP, MEANS_MISSING, 0},
    {ENOTDIR, MEANS_DOS_ERROR, DE_PATH_NOT_FOUND},
    {ENAMETOOLONG, MEANS_DOS_ERROR, DE_PATH_NOT_FOUND},
    {EMFILE, MEANS_DOS_ERROR, DE_TOO_MANY_OPEN_FILES},
    {ENFILE, MEANS_DOS_ERROR, DE_TOO_MANY_OPEN_FILES},
    {ETXTBSY, MEANS_DOS_ERROR, DE_SHARING_VIOLATION},
    {EROFS, MEANS_CRITICAL, CE_WRITE_PROTECT},
    {EIO, MEANS_CRITICAL, CE_GENERAL_FAILURE},
    {ENOMEDIUM, MEANS_CRITICAL, CE_NOT_READY},
    {ENXIO, MEANS_CRITICAL, CE_NOT_READY}, /* a device without its medium */
    {EMEDIUMTYPE, MEANS_CRITICAL, CE_UNKNOWN_MEDIA},
    {ENOSPC, MEANS_DISK_FULL, 0},
    {EDQUOT, MEANS_DISK_FULL, 0},
    {EFBIG, MEANS_DISK_FULL, 0},
};

static const ErrnoRule *RuleOf(int error) {
  for (const ErrnoRule &rule : ErrnoRules)
    if (rule.error == error) return &rule;
  return nullptr; /* anything else: access denied */
}

DosResult FromErrno(int error, bool write, int drive, uint16_t missing) {
  DiagnosticCallFailed(DiagnosticErrnoReason(error));
  const ErrnoRule *rule = RuleOf(error);
  if (!rule) return Fail(DE_ACCESS_DENIED);
  switch (rule->meaning) {
  case MEANS_MISSING: return Fail(missing);
  case MEANS_DOS_ERROR: return Fail(rule->code);
  case MEANS_CRITICAL: return CriticalFailure((uint8_t)rule->code, write, drive);
  case MEANS_DISK_FULL: break;
  }
  return Fail(DE_ACCESS_DENIED);
}

bool MeansDiskFull(int error) {
  const ErrnoRule *rule = RuleOf(error);
  return rule && rule->meaning == MEANS_DISK_FULL;
}

void ResetHandles() {
  for (HostHandle &handle : Handles)
    handle = HostHandle{};
  TransferArea = nullptr;
  LastError = 0;
}

HostHandle *StandardHandle(int fd) {
  return fd >= 0 && fd < STANDARD_HANDLES ? &Handles[fd] : nullptr;
}

DosResult NewHandle(HostHandle **handle) {
  for (int h = FIRST_FILE_HANDLE; h < MAX_HANDLES; ++h) {
    if (Handles[h].inUse) continue;
    Handles[h] = HostHandle{};
    Handles[h].inUse = true;
    *handle = &Handles[h];
    return h;
  }
  return Fail(DE_TOO_MANY_OPEN_FILES);
}

HostHandle *HandleOf(uint16_t number) {
  if (number >= MAX_HANDLES || !Handles[number].inUse) return nullptr;
  return &Handles[number];
}

void SetTransferArea(uint8_t *area) {
  TransferArea = area;
}

void FillTransferArea(uint8_t attribute, uint32_t size, const char form[11]) {
  if (!TransferArea) return;
  TransferArea[DTA_ATTRIBUTE] = attribute;
  memcpy(TransferArea + DTA_FILE_SIZE, &size, 4);
  DisplayName(form, reinterpret_cast<char *>(TransferArea + DTA_NAME));
}
