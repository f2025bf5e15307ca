/*
** StartProgram and the end of the run: the frame around the merge driver.
**
** The start takes over what would otherwise stop the run or ask the user:
** DOS's Ctrl-C exit and break checking, its critical-error question, the
** processor's divide fault and overflow trap.  Every end of the run, the
** normal one and a raise, comes back here by the jump the start sets; the
** end writes the report, gives all of it back (DOS itself puts back INT 23h
** from the PSP) and returns with ReturnCode.
*/
#include "error_report.h"

#include "console/keyboard_poll.h"
#include "console/text_screen.h"
#include "driver/merge_run.h"
#include "files/record_files.h"
#include "platform/platform.h"
#include "runtime/critical.h"
#include "runtime/errors.h"
#include "runtime/message_table.h"
#include "runtime/run_state.h"
#include "runtime/service.h"

static bool BreakStateRecorded;
static uint8_t SavedBreakState;
static bool VectorsRecorded;
static FarVector SavedDivideVector, SavedOverflowVector, SavedCriticalVector;
static FarVector SavedBreakVector; /* recorded only: DOS restores it */

enum {
  MAX_PARAGRAPHS = 0x1000,
  STACK_AREA_BYTES = 2048,  /* what the start sets aside for the stack */
  DRIVER_FRAME_BYTES = 512, /* the driver's frame on top of it */
  RETURN_PROMPT_ROUNDS = 200,
  RETURN_PROMPT_STEPS = 1000
};

static bool IsConsoleHandle(uint16_t handle) {
  DosResult info = DosDeviceInfo(handle);
  if (info < 0) return false;
  return (info & DI_CHARACTER_DEVICE) && (info & (DI_CONSOLE_INPUT | DI_CONSOLE_OUTPUT));
}

/* Grows the program's block to the largest DOS grants.  Asking for FFFFh
** paragraphs must fail with error 8 and the largest size. */
static void GrowMemoryBlock() {
  uint16_t largest = 0;
  DosResult first = DosResizeBlock(ProgramPsp, 0xFFFF, &largest);
  if (first >= 0) RaiseRunTimeError(MSG_ARENA_ERROR);
  if (-first == DE_ARENA_TRASHED) RaiseRunTimeError(MSG_ARENA_ERROR);
  if (-first != DE_NOT_ENOUGH_MEMORY) RaiseRunTimeError(MSG_FAR_HEAP_CORRUPT);
  uint16_t unused = 0;
  DosResult second = DosResizeBlock(ProgramPsp, largest, &unused);
  if (second < 0) {
    if (-second == DE_NOT_ENOUGH_MEMORY || -second == DE_ARENA_TRASHED)
      RaiseRunTimeError(MSG_ARENA_ERROR);
    RaiseRunTimeError(MSG_FAR_HEAP_CORRUPT);
  }
}

NO_RETURN static void EndJumpedRun();

void StartProgram() {
  uint16_t version = DosVersion();
  uint8_t major = (uint8_t)version, minor = (uint8_t)(version >> 8);
  if (major < 2) DosTerminateOldStyle();
  if (major == 2 && minor < 10) {
    PutDosText(MessageText(MSG_FATAL_HEADING));
    PutDosText(MessageText(MSG_DOS_TOO_OLD));
    DosTerminate(RETURN_AFTER_REPORT);
  }

  ProgramPsp = ProgramSegment();
  uint16_t top = FarPeekWord(ProgramPsp, PSP_MEMORY_TOP);
  uint16_t paragraphs = (uint16_t)(top - ProgramPsp);
  if (paragraphs > MAX_PARAGRAPHS) paragraphs = MAX_PARAGRAPHS;
  uint16_t largest = 0;
  DosResizeBlock(ProgramPsp, paragraphs, &largest);

  RunStarted = false;
  CurrentError = 0;
  ReturnCode = 0;
  RaiseInProgress = false;
  BreakStateRecorded = false;
  VectorsRecorded = false;
  ServiceDepth = 0;
  ServiceReturnAddress = NO_POINTER;
  ResetChannelTable();
  ResetCriticalErrorState();

  /* From here on every end of the run comes back here. */
  if (SET_RESUME_POINT(RunEnd) != 0) EndJumpedRun();

  DosMajorVersion = major;

  SavedBreakVector = DosGetVector(INT_CTRL_C_EXIT);
  DosSetVector(INT_CTRL_C_EXIT, HandlerVector(INT_CTRL_C_EXIT, BreakHandler));
  SavedDivideVector = DosGetVector(INT_DIVIDE_FAULT);
  SavedOverflowVector = DosGetVector(INT_OVERFLOW_TRAP);
  SavedCriticalVector = DosGetVector(INT_CRITICAL_ERROR);
  VectorsRecorded = true;
  DosSetVector(INT_DIVIDE_FAULT, HandlerVector(INT_DIVIDE_FAULT, DivideFaultHandler));
  DosSetVector(INT_OVERFLOW_TRAP, HandlerVector(INT_OVERFLOW_TRAP, OverflowTrapHandler));
  DosSetVector(INT_CRITICAL_ERROR, HandlerVector(INT_CRITICAL_ERROR, CriticalErrorHandler));

  uint8_t model = FarPeekByte(SEG_ROM_BIOS, ROM_MODEL_BYTE);
  ChooseKeyboardServices(model);
  /* On a PC/AT, let the second interrupt controller's interrupts through. */
  if (model == MODEL_PC_AT)
    PortOut(PORT_PIC_MASK, (uint8_t)(PortIn(PORT_PIC_MASK) & ~PIC_MASK_CASCADE));

  StartConsole();

  GrowMemoryBlock();
  if (StackSpace() < STACK_AREA_BYTES) RaiseRunTimeError(MSG_OUT_OF_STACK_SPACE);

  StdoutIsConsole = IsConsoleHandle(1);
  StdinIsConsole = IsConsoleHandle(0);

  SavedBreakState = DosGetBreakCheck();
  BreakStateRecorded = true;
  DosSetBreakCheck(0);

  if (StackSpace() < STACK_AREA_BYTES + DRIVER_FRAME_BYTES)
    RaiseRunTimeError(MSG_OUT_OF_STACK_SPACE);

  /* A critical error in a service of the run comes back here, to a frame
  ** that lives as long as the run. */
  if (SET_RESUME_POINT(ServiceResume) != 0) ContinueCriticalError();
  RunStarted = true;
  RunMerge();
}

/* After an error on the console: the user sees the report before the
** screen is given back.  Keys typed before the wait are dropped, and so is
** the second byte of an extended key. */
static void ReturnPrompt() {
  PutDosLineEnd();
  PutDosText(MessageText(MSG_HIT_ANY_KEY));
  for (volatile int round = 0; round < RETURN_PROMPT_ROUNDS; ++round)
    for (volatile int step = RETURN_PROMPT_STEPS; step > 0; --step) {
    }
  DosFlushAndInput(FN_INPUT_WITHOUT_ECHO);
  DosFlushAndInput(FN_NO_INPUT);
  PutDosLineEnd();
}

NO_RETURN static void FinishProgram(bool normalEnd) {
  if (normalEnd) CurrentError = 0;
  if (RunStarted) CloseAllChannels();
  if (CurrentError < MSG_NO_PLACE_FROM) {
    if (CurrentError != 0 && StdinIsConsole && StdoutIsConsole) ReturnPrompt();
    RestoreConsole();
    if (BreakStateRecorded) DosSetBreakCheck(SavedBreakState);
  }
  if (VectorsRecorded) {
    DosSetVector(INT_DIVIDE_FAULT, SavedDivideVector);
    DosSetVector(INT_OVERFLOW_TRAP, SavedOverflowVector);
    DosSetVector(INT_CRITICAL_ERROR, SavedCriticalVector);
  }
  RunStarted = false;
  DosTerminate(ReturnCode);
}

/* A normal end comes from inside a service (EndProgram, or the keyboard
** poll at the end of its input), and a critical error met while the end
** closes the channels is raised as that service's: the service's frame is
** gone with the jump, so its resume point is set again here. */
NO_RETURN NO_INLINE static void FinishInService() {
  ServiceDepth = 1;
  if (SET_RESUME_POINT(ServiceResume) != 0) ContinueCriticalError();
  FinishProgram(true);
}

/* Where every end of the run lands.  The jump has left the frames of the
** services it came from, without their ends: their depth is reset here. */
static void EndJumpedRun() {
  if (HowRunEnded == END_NORMAL) FinishInService();
  ServiceDepth = 0;
  if (HowRunEnded == END_AT_START) PutDosText(MessageText(RaisedValue)); /* the text alone */
  if (HowRunEnded == END_RAISED) WriteReport(RaisedValue, RaisedSegment, RaisedOffset);
  FinishProgram(false);
}
