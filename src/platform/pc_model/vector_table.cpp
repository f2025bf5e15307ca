/*
** Interrupt vectors of a stand-in (see vector_table.h).
*/
#include "vector_table.h"

// Pairs 256 vectors, held as plain numbers, with a parallel table of C++ handlers. HandlerVector
// registers a function and returns its number, but the function is entered only while that number
// stands in VectorTable, which HandlerOn checks and EnterCriticalHandler relies on.
// ResetVectorTable gives the table its defaults.
FarVector VectorTable[256];
static InterruptHandler Handlers[256];

enum { HANDLER_SEGMENT = 0xC000 };

FarVector DefaultVector(uint8_t number) {
  // Segment F000h, offset four times the number: 24h gives F000:0090.
  return 0xF0000000u | (uint32_t)(number * 4u);
}
static FarVector OwnVector(uint8_t number) {
  return ((uint32_t)HANDLER_SEGMENT << 16) | number;
}

void ResetVectorTable() {
  for (unsigned n = 0; n < 256; ++n) {
    VectorTable[n] = DefaultVector((uint8_t)n);
    Handlers[n] = nullptr;
  }
}

FarVector HandlerVector(uint8_t number, InterruptHandler handler) {
  Handlers[number] = handler;
  return OwnVector(number);
}

InterruptHandler HandlerOn(uint8_t number) {
  // Putting an older vector back disables a handler although it stays registered.
  return VectorTable[number] == OwnVector(number) ? Handlers[number] : nullptr;
}

uint8_t EnterCriticalHandler(uint8_t number, bool write, int drive, bool notDisk,
                             uint16_t deviceAttribute, uint16_t dosVersion, uint8_t ownAnswer) {
  uint8_t major = (uint8_t)dosVersion, minor = (uint8_t)(dosVersion >> 8);
  uint8_t flags = write ? CF_WRITE : 0;
  if (major >= 3) flags |= CF_RETRY_ALLOWED | CF_IGNORE_ALLOWED;
  // DOS 3.1 reports its minor version as 10.
  if (major > 3 || (major == 3 && minor >= 10)) flags |= CF_FAIL_ALLOWED;
  if (notDisk) flags |= CF_NOT_DISK;
  InterruptFrame frame = {};
  frame.number = INT_CRITICAL_ERROR;
  frame.ax = (uint16_t)((flags << 8) | (drive & 0xFF));
  frame.di = number;
  frame.deviceAttribute = deviceAttribute;
  InterruptHandler handler = HandlerOn(INT_CRITICAL_ERROR);
  if (!handler) return ownAnswer;
  /* DOS enters the handler through INT 24h, which clears the interrupt
  ** flag; the handler's IRET sets it again. */
  InterruptsOff();
  uint8_t answer = handler(&frame);
  InterruptsOn();
  return answer;
}
