/*
** The run's state, which every part of the system reads, and the two ways a
** run ends: each records how it ended and jumps back to the frame that the
** start set up, which then ends the program.  No part below that frame
** returns into it any other way.
*/
#ifndef JOINPAK_RUN_STATE_H
#define JOINPAK_RUN_STATE_H

#include "service.h"

#include <cstdint>

extern bool RunStarted;
extern bool StdinIsConsole;
extern bool StdoutIsConsole;
extern uint16_t CurrentError;
extern uint8_t ReturnCode;
extern bool RaiseInProgress;
extern uint8_t DosMajorVersion;
extern uint16_t ProgramPsp;

/* The command tail byte at `index` (offset 81h + index of the PSP). */
uint8_t CommandTailByte(uint16_t index);

/* Whether DOS's answers of version 3.0 and later are there. */
inline bool DosHasExtendedErrors() {
  return DosMajorVersion >= 3;
}

/* How the run came to its end, for the frame the jump lands in. */
enum RunEnding {
  END_NORMAL,      /* EndProgram: the driver's last step, or input that ran out */
  END_AT_START,    /* a raise before the run started: the message alone */
  END_RAISED,      /* a raise in a started run: the report */
  END_RAISED_AGAIN /* a raise while the program was ending already: no second report */
};

/* Set by the start; every end jumps to it. */
extern ResumePoint RunEnd;
extern RunEnding HowRunEnded;
/* The raised value and the place of the failing call. */
extern uint16_t RaisedValue;
extern uint16_t RaisedSegment;
extern uint16_t RaisedOffset;

/* A normal end: the driver's last step, or the end of a redirected standard
** input (which sets ReturnCode first, so that the run does not pass for a
** complete join). */
NO_RETURN SERVICE_ENTRY_POINT void EndProgram();

#endif
