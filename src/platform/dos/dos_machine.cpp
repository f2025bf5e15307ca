/*
** Vectors, the program's segment and stack, and the ways out to DOS.
*/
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

/* The length of the DIV or IDIV at `segment`:`offset`, prefixes included;
** 0 for any other instruction. */
static uint16_t DivideLength(uint16_t segment, uint16_t offset) {
  /* The displacement after the ModRM byte by its mod, for 16- and 32-bit
  ** addressing; mod 0 with r/m 6 (16-bit) or 5 (32-bit) is taken as mod 2. */
  static const uint8_t Displacement[2][3] = {{0, 1, 2}, {0, 1, 4}};
  uint16_t at = offset;
  uint8_t wide = 0, code;
  while (((code = FarPeekByte(segment, at++)) & 0xE7) == 0x26 || (code & 0xFC) == 0x64)
    if (code == 0x67) wide = 1; /* 26h-3Eh, 64h-67h: segments, sizes */
  uint8_t modrm = FarPeekByte(segment, at++);
  if ((code & 0xFE) != 0xF6 || (modrm & 0x30) != 0x30) return 0;
  uint8_t mod = (uint8_t)(modrm >> 6), rm = (uint8_t)(modrm & 7);
  if (mod == 3) return (uint16_t)(at - offset);
  if (wide && rm == 4) rm = (uint8_t)(FarPeekByte(segment, at++) & 7); /* a SIB's base */
  if (mod == 0 && rm == 6 - wide) mod = 2;
  return (uint16_t)(at - offset + Displacement[wide][mod]);
}

/* The 8086 and 8088 push the address after a DIV or IDIV that faults; the
** 80186 and later push the DIV itself.  The place given is the one after
** it on every processor, as a failing call's place is the one after the
** call.  A fault that stands on no DIV keeps the place it came with. */
static uint16_t PlaceAfterDivide(uint16_t segment, uint16_t offset) {
  if (!ShiftCountIsMasked()) return offset;
  return (uint16_t)(offset + DivideLength(segment, offset));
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
    frame.faultOffset = PlaceAfterDivide(frame.faultSegment, frame.faultOffset);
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
