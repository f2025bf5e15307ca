/*
** State the parts of the test machine share: the DOS side (handles,
** calls, faults) and the machine side (vectors, keyboard, the run).
*/
#ifndef JOINPAK_SIM_INTERNAL_H
#define JOINPAK_SIM_INTERNAL_H

#include "sim.h"

#include "platform/platform.h"

#include <csetjmp>

enum SimHandleKind {
  HANDLE_CLOSED,
  HANDLE_CONSOLE,
  HANDLE_INPUT_FILE,
  HANDLE_OUTPUT_FILE,
  HANDLE_NUL,
  HANDLE_DISK_FILE
};

struct SimHandle {
  SimHandleKind kind = HANDLE_CLOSED;
  SimDiskRef disk;
  std::shared_ptr<SimNode> node;
  int drive = 0;
  uint32_t position = 0;
  uint8_t access = OPEN_READ_WRITE;
  bool modified = false;
};

struct SimRunState {
  SimResult result;
  std::vector<SimHandle> handles;
  uint8_t *transferArea = nullptr;
  uint16_t lastError = 0;
  unsigned scriptIndex = 0;
  unsigned idlePolls = 0;
  int pendingScan = -1; /* DOS's second byte of an extended key read by 07h */
  unsigned paragraphsGranted = 0;
};

extern SimRunState Run;

/* ---- faults (sim_faults.cpp) ---- */

/* The bit of a fault kind in a call's `canMeet`. */
inline unsigned Bit(SimFaultKind kind) {
  return 1u << kind;
}
/* Faults that any call can meet. */
const unsigned ANY_CALL = (1u << FAULT_DOS_ERROR) | (1u << FAULT_DIVIDE) | (1u << FAULT_OVERFLOW);
/* The faults a call on a disk can meet, by DOS function. */
unsigned DiskFaults(uint8_t function, bool modified);

/* Counts and records one DOS call, lets DOS notice a break key, and gives
** the armed fault that fires on it, or null.  `canMeet` has a bit
** (1 << kind) for each fault kind this call can meet. */
SimFault *SimEnter(uint8_t function, const std::string &detail, unsigned canMeet,
                   unsigned argument = 0);
inline void SimCountCall(uint8_t function, const std::string &detail, unsigned canMeet) {
  SimEnter(function, detail, canMeet);
}

/* Raises a critical error; true when the call fails because of it.  As in
** DOS, the extended error that 59h then answers is 13h + the error number,
** unless the fault names another (a sharing or lock violation). */
bool Critical(uint8_t number, bool write, int drive, bool notDisk = false, uint16_t attribute = 0,
              uint16_t extended = 0);

/* Applies a fault other than a short write.  True when the call fails, with
** its result in *failure; a forced success leaves *forcedSuccess set. */
bool ApplyFault(SimFault *fault, bool write, int drive, DosResult *failure,
                bool *forcedSuccess = nullptr);

/* ---- the machine (sim_machine.cpp) ---- */

/* Enters the handler on vector 24h.  Returns its answer (CA_*); a handler
** that leaves the call never returns here. */
uint8_t SimCriticalError(uint8_t number, bool write, int drive, bool notDisk,
                         uint16_t deviceAttribute);
/* The processor's fault on vector 00h or 04h. */
void SimProcessorFault(uint8_t vector, uint16_t segment, uint16_t offset);
/* DOS noticing a break key when its break checking is on. */
void SimCheckBreak();
[[noreturn]] void SimEndRun(int returnCode, bool hung);
/* Where SimEndRun goes: the run's start (sim_run.cpp). */
std::jmp_buf &SimEndOfRun();
/* The PC model's hooks: the user at the keyboard, the display watched. */
void SimKeyboardIdle(bool mustWait);
void SimVideoChanged(bool content);

#endif
