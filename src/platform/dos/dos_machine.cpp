/*
** Vectors, the program's segment and stack, and the ways out to DOS.
*/
#include "divide_place.h"
#include "dos.h"

#include "platform/platform.h"

enum { SLOT_DIVIDE, SLOT_OVERFLOW, SLOT_BREAK, SLOT_CRITICAL, SLOTS };

static InterruptHandler Handlers[SLOTS];

static int SlotOf(uint8_t number) {
  switch (number) {
  case 0x00: return SLOT_DIVIDE;
  case 0x04: return SLOT_OVERFLOW;
  case 0x23: return SLOT_BREAK;
  case 0x24: return SLOT_CRITICAL;
  default: return -1;
  }
}

/* Called by an entry, on that entry's own stack, with its arguments there:
** the number, AX, DI, the attribute word of the device header (INT 24h) and
** the place of a processor fault, each in 32 bits. */
STACK_ARGUMENTS uint8_t DosEnterHandler(uint32_t number, uint32_t ax, uint32_t di,
                                        uint32_t deviceAttribute, uint32_t faultSegment,
                                        uint32_t faultOffset) {
  int slot = SlotOf((uint8_t)number);
  InterruptHandler handler = slot < 0 ? NO_POINTER : Handlers[slot];
  if (!handler) return CA_FAIL;
  InterruptFrame frame;
  frame.number = (uint8_t)number;
  frame.ax = (uint16_t)ax;
  frame.di = (uint16_t)di;
  frame.deviceAttribute = (uint16_t)deviceAttribute;
  frame.faultSegment = (uint16_t)faultSegment;
  frame.faultOffset = (uint16_t)faultOffset;
  if (frame.number == 0x00)
    frame.faultOffset =
        PlaceAfterDivide(ShiftCountIsMasked(), frame.faultSegment, frame.faultOffset);
  return handler(&frame);
}

static FarVector InSegment(void (*entry)()) {
  return ((uint32_t)CodeSegment() << 16) | (uint16_t) reinterpret_cast<uintptr_t>(entry);
}

FarVector HandlerVector(uint8_t number, InterruptHandler handler) {
  int slot = SlotOf(number);
  if (slot < 0) return 0;
  Handlers[slot] = handler;
  static void (*const Entries[SLOTS])() = {DosDivideEntry, DosOverflowEntry, DosBreakEntry,
                                           DosCriticalEntry};
  return InSegment(Entries[slot]);
}

void DosSetVector(uint8_t number, FarVector vector) {
  Int21WithDs(DosFunction(FN_SET_VECTOR, number), (uint16_t)(vector >> 16), (uint16_t)vector);
}

/* 35h answers in ES, which the compiler takes to equal DS at all times. */
FarVector DosGetVector(uint8_t number) {
  uint16_t offset;
  uint16_t segment = Int21ForEs(DosFunction(FN_GET_VECTOR, number), &offset);
  return ((uint32_t)segment << 16) | offset;
}

void InterruptsOff() {
  DisableInterrupts();
}

void InterruptsOn() {
  EnableInterrupts();
}

uint16_t ProgramSegment() {
  return CodeSegment();
}

uint16_t StackSpace() {
  uint16_t top = StackPointer(), end = NearOffset(__bss_end);
  return top > end ? (uint16_t)(top - end) : 0;
}

void DescribeCodeAddress(const void *address, uint16_t *segment, uint16_t *offset) {
  *segment = CodeSegment();
  *offset = NearOffset(address);
}

void DosTerminate(uint8_t returnCode) {
  Int21ToEnd(DosFunction(FN_TERMINATE, returnCode));
}

/* The INT 20h at PSP:0000; DOS 1.x needs CS to be the PSP's segment, which
** in a .COM it is. */
void DosTerminateOldStyle() {
  JumpToPspStart();
}

void DosMain() {
  StartProgram();
}
