/*
** The run's state and the ways it ends (see run_state.h and errors.h).
*/
#include "run_state.h"

#include "errors.h"
#include "service.h"

#include "platform/platform.h"

bool RunStarted;
bool StdinIsConsole;
bool StdoutIsConsole;
uint16_t CurrentError;
uint8_t ReturnCode;
bool RaiseInProgress;
uint8_t DosMajorVersion;
uint16_t ProgramPsp;

ResumePoint RunEnd;
RunEnding HowRunEnded;
uint16_t RaisedValue;
uint16_t RaisedSegment;
uint16_t RaisedOffset;

uint8_t CommandTailByte(uint16_t index) {
  return FarPeekByte(ProgramPsp, (uint16_t)(PSP_COMMAND_TAIL + index));
}

NO_RETURN static void JumpToRunEnd(RunEnding ending) {
  HowRunEnded = ending;
  JUMP_TO_RESUME_POINT(RunEnd);
}

void RaiseRunTimeErrorAt(uint16_t value, uint16_t segment, uint16_t offset) {
  RaisedValue = value;
  RaisedSegment = segment;
  RaisedOffset = offset;
  if (!RunStarted) {
    /* Nothing was done, so the return code says so instead of DOS's 0. */
    ReturnCode = RETURN_AFTER_REPORT;
    JumpToRunEnd(END_AT_START);
  }
  /* A failure met while the program is already ending (a channel that will
  ** not close) ends it all the same, without a second report. */
  if (RaiseInProgress) JumpToRunEnd(END_RAISED_AGAIN);
  RaiseInProgress = true;
  CurrentError = value;
  ReturnCode = RETURN_AFTER_REPORT;
  JumpToRunEnd(END_RAISED);
}

void RaiseRunTimeError(uint16_t value) {
  uint16_t segment = 0, offset = 0;
  if (ServiceReturnAddress) DescribeCodeAddress(ServiceReturnAddress, &segment, &offset);
  RaiseRunTimeErrorAt(value, segment, offset);
}

SERVICE_ENTRY_POINT void EndProgram() {
  ENTER_SERVICE();
  JumpToRunEnd(END_NORMAL);
}
