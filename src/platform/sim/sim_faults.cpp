/*
** The test machine's faults: which calls a fault counts and which kinds a
** call can meet, the one counter every DOS call passes, and what a fault
** that fires does to its call.
*/
#include "sim_internal.h"

unsigned DiskFaults(uint8_t function, bool modified) {
  unsigned critical = Bit(FAULT_NOT_READY) | Bit(FAULT_UNKNOWN_MEDIA) | Bit(FAULT_CRITICAL);
  unsigned writing = Bit(FAULT_WRITE_ERROR) | Bit(FAULT_WRITE_PROTECT);
  switch (function) {
  case FN_FREE_SPACE:
  case FN_OPEN:
  case FN_READ:
  case FN_FIND_FIRST: return ANY_CALL | critical | Bit(FAULT_READ_ERROR);
  case FN_CREATE: return ANY_CALL | critical | Bit(FAULT_READ_ERROR) | writing;
  case FN_WRITE: return ANY_CALL | critical | writing | Bit(FAULT_DISK_FULL);
  // A close without changes writes nothing and so meets no disk error.
  case FN_CLOSE: return ANY_CALL | (modified ? critical | writing : 0);
  default: return ANY_CALL;
  }
}

SimFault *SimEnter(uint8_t function, const std::string &detail, unsigned canMeet,
                   unsigned argument) {
  SimResult &r = Run.result;
  ++r.dosCalls;
  r.calls.push_back(SimCall{function, detail, canMeet, argument});
  SimCheckBreak();
  SimFault *fired = nullptr;
  for (SimFault &fault : Sim().faults) {
    if (fault.function != 0 && fault.function != function) continue;
    // Counted even if this call cannot meet the fault's kind. A fault for call 3 that finds an
    // unsuitable third call never fires, unless it is persistent and gets a later chance.
    ++fault.counted;
    bool due = fault.counted == fault.atCall || (fault.persistent && fault.counted > fault.atCall);
    // One fault at most fires per call, the first due in list order; the others still count the
    // call.
    if (!due || !(canMeet & Bit(fault.kind)) || fired) continue;
    ++fault.hits;
    fired = &fault;
  }
  return fired;
}

bool Critical(uint8_t number, bool write, int drive, bool notDisk, uint16_t attribute,
              uint16_t extended) {
  // Set before the handler runs, so the handler can already ask for it: a read fault, 0Bh, gives
  // 0x1E. Any answer but ignore then replaces it with the fail code.
  Run.lastError = extended ? extended : (uint16_t)(0x13 + number);
  uint8_t answer = SimCriticalError(number, write, drive, notDisk, attribute);
  if (answer == CA_IGNORE) return false;
  Run.lastError = DE_FAIL_ON_CRITICAL;
  return true;
}

// True means the call must return *failure at once; false means it goes on, because nothing fired,
// the error was ignored or the fault does not fail calls.
bool ApplyFault(SimFault *fault, bool write, int drive, DosResult *failure, bool *forcedSuccess) {
  if (!fault) return false;
  uint8_t number = 0;
  switch (fault->kind) {
  case FAULT_NOT_READY: number = CE_NOT_READY; break;
  case FAULT_WRITE_PROTECT: number = CE_WRITE_PROTECT; break;
  case FAULT_UNKNOWN_MEDIA: number = CE_UNKNOWN_MEDIA; break;
  case FAULT_READ_ERROR: number = CE_READ_FAULT; break;
  case FAULT_WRITE_ERROR: number = CE_WRITE_FAULT; break;
  case FAULT_CRITICAL:
    if (!Critical(fault->criticalNumber, write, drive, fault->notDisk, fault->deviceAttribute,
                  fault->extendedError))
      return false;
    *failure = -DE_FAIL_ON_CRITICAL;
    return true;
  case FAULT_DOS_ERROR:
    if (fault->dosError == 0) {
      // Matters only to a caller that passes the pointer, as DosResizeBlock does; for the others a
      // code of 0 changes nothing.
      if (forcedSuccess) *forcedSuccess = true;
      return false;
    }
    Run.lastError = fault->dosError;
    *failure = -(DosResult)fault->dosError;
    // Lets the returned code and the later extended error differ.
    if (fault->extendedError) Run.lastError = fault->extendedError;
    return true;
  case FAULT_DIVIDE:
    SimProcessorFault(INT_DIVIDE_FAULT, fault->faultSegment, fault->faultOffset);
    return false;
  case FAULT_OVERFLOW:
    SimProcessorFault(INT_OVERFLOW_TRAP, fault->faultSegment, fault->faultOffset);
    return false;
  // DosWrite shortens the count itself.
  case FAULT_DISK_FULL: return false;
  }
  if (!Critical(number, write, drive, false, 0, fault->extendedError)) return false;
  *failure = -DE_FAIL_ON_CRITICAL;
  return true;
}
