/*
** Program start and end: the frame around the merge driver.
*/
#ifndef JOINPAK_PROGRAM_H
#define JOINPAK_PROGRAM_H

#include <cstdint>

extern bool RunStarted;
extern bool StdinIsConsole;
extern bool StdoutIsConsole;
extern uint16_t CurrentError;
extern uint8_t ReturnCode;
extern bool RaiseInProgress;
extern uint8_t DosMajorVersion;
extern uint8_t DosMinorVersion;

/* Entered once the platform has set up the program; never returns. */
[[noreturn]] void StartProgram();

/* The driver's last step: a normal end. */
[[noreturn]] void EndProgram();

/* The end after a report (CurrentError is set) or at a redirected input's
** end; closes, restores and returns to DOS with ReturnCode. */
[[noreturn]] void FinishProgram(bool normalEnd);

/* The command tail byte at `index` (offset 81h + index of the PSP). */
uint8_t CommandTailByte(uint16_t index);

/* Whether DOS's answers of version 3.0 and later are there. */
inline bool DosHasExtendedErrors() {
  return DosMajorVersion >= 3;
}

#endif
