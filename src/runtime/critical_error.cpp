/*
** DOS's critical errors and the processor's faults become run-time errors.
**
** DOS never gets to ask abort, retry or fail.  The handler leaves the
** failing DOS call for good by going back to the resume point on the run's
** own stack; from there the error is identified and raised like any other,
** as the error of the service that made the call.
** The one return to DOS is for an error met during the handler's own disk
** reset, which is ignored.
*/
#include "critical.h"

#include "errors.h"
#include "run_state.h"
#include "service.h"

#include "platform/platform.h"

ClosingHandle HandleBeingClosed = {-1, NO_POINTER};

static bool ResettingDisks;
static uint8_t CriticalNumber;
static bool CriticalOnDisk;

enum { ANY = -1, DEVICE = 0, DISK = 1 };

/* First rule that holds wins. */
struct CriticalRule {
  int8_t errorNumber;
  int8_t disk;
  uint8_t code;
};
static const CriticalRule CriticalRules[] = {
    {CE_WRITE_PROTECT, ANY, RTE_PERMISSION_DENIED},
    {CE_UNKNOWN_UNIT, ANY, RTE_DEVICE_UNAVAILABLE},
    {CE_OUT_OF_PAPER, ANY, RTE_OUT_OF_PAPER},
    {CE_WRITE_FAULT, ANY, RTE_DEVICE_FAULT},
    {CE_NOT_READY, DISK, RTE_DISK_NOT_READY},
    {CE_UNKNOWN_MEDIA, DISK, RTE_DISK_MEDIA_ERROR},
    {ANY, DISK, RTE_DEVICE_IO_ERROR},
    {CE_NOT_READY, DEVICE, RTE_DEVICE_TIMEOUT},
    {ANY, DEVICE, RTE_DEVICE_IO_ERROR},
};

uint8_t CriticalErrorCode(uint8_t errorNumber, bool onDisk, bool sharingViolation) {
  if (sharingViolation) return RTE_PERMISSION_DENIED;
  const CriticalRule *end = CriticalRules + sizeof CriticalRules / sizeof CriticalRules[0];
  for (const CriticalRule *next = CriticalRules; next < end; ++next) {
    const CriticalRule &rule = *next;
    if (rule.errorNumber != ANY && rule.errorNumber != errorNumber) continue;
    if (rule.disk != ANY && rule.disk != (onDisk ? DISK : DEVICE)) continue;
    return rule.code;
  }
  return RTE_DEVICE_IO_ERROR;
}

void ResetCriticalErrorState() {
  ResettingDisks = false;
  CriticalNumber = 0;
  CriticalOnDisk = false;
  NoteHandleBeingClosed(-1, NO_POINTER);
}

/* The close that met the error is made again, and its channel is free. */
static void ReleaseHandleBeingClosed() {
  if (HandleBeingClosed.handle < 0) return;
  uint16_t handle = (uint16_t)HandleBeingClosed.handle;
  if (HandleBeingClosed.channelNumber) *HandleBeingClosed.channelNumber = 0;
  NoteHandleBeingClosed(-1, NO_POINTER);
  DosClose(handle);
}

uint8_t CriticalErrorHandler(InterruptFrame *frame) {
  InterruptsOn();
  uint8_t flags = (uint8_t)(frame->ax >> 8);
  if (ResettingDisks) return CA_IGNORE;
  /* No service to go back to, or the program is ending already: let the
  ** call fail, which DOS before 3.1 knows only as ignore. */
  if (ServiceDepth == 0 || RaiseInProgress) return (flags & CF_FAIL_ALLOWED) ? CA_FAIL : CA_IGNORE;
  CriticalNumber = (uint8_t)frame->di;
  CriticalOnDisk =
      (flags & CF_NOT_DISK) == 0 || (frame->deviceAttribute & DEVICE_ATTRIBUTE_COUNTS_AS_DISK) != 0;
  ResumeService();
}

void ContinueCriticalError() {
  if (CriticalNumber == CE_WRITE_PROTECT) {
    ResettingDisks = true;
    DosResetDisks();
    ResettingDisks = false;
  }
  bool sharingViolation = false;
  if (DosHasExtendedErrors()) {
    uint16_t extended = DosExtendedError();
    sharingViolation = extended == DE_SHARING_VIOLATION || extended == DE_LOCK_VIOLATION;
  }
  /* Any DOS call above 0Ch puts DOS back in order after an abandoned call. */
  DosVersion();
  ReleaseHandleBeingClosed();
  RaiseRunTimeError(CriticalErrorCode(CriticalNumber, CriticalOnDisk, sharingViolation));
}

uint8_t DivideFaultHandler(InterruptFrame *frame) {
  if (ServiceDepth > 0) RaiseRunTimeError(RTE_DIVISION_BY_ZERO);
  RaiseRunTimeErrorAt(RTE_DIVISION_BY_ZERO, frame->faultSegment, frame->faultOffset);
}

uint8_t OverflowTrapHandler(InterruptFrame *frame) {
  if (ServiceDepth > 0) RaiseRunTimeError(RTE_ILLEGAL_FUNCTION_CALL);
  RaiseRunTimeErrorAt(RTE_OVERFLOW, frame->faultSegment, frame->faultOffset);
}

uint8_t BreakHandler(InterruptFrame *) {
  return 0;
}
