/*
** Vectors, the program's segment and stack, and the ways out to DOS.
*/
#include "dos.h"

#include "platform/platform.h"

extern "C" {
/* Entries in interrupt_stubs.S. */
void DosDivideEntry();
void DosOverflowEntry();
void DosBreakEntry();
void DosCriticalEntry();
/* Ends of the .bss, from the linker script. */
extern char __bss_end[];

/* The entries push its arguments: it keeps the stack convention whatever
** the build passes in registers. */
__attribute__((regparm(0))) uint8_t DosEnterHandler(uint32_t number, uint32_t ax, uint32_t di,
                                                    uint32_t deviceAttribute, uint32_t faultSegment,
                                                    uint32_t faultOffset);
[[noreturn]] void DosMain();
}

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

/* Called by an entry, on that entry's own stack. */
__attribute__((regparm(0))) uint8_t DosEnterHandler(uint32_t number, uint32_t ax, uint32_t di,
                                                    uint32_t deviceAttribute, uint32_t faultSegment,
                                                    uint32_t faultOffset) {
  int slot = SlotOf((uint8_t)number);
  InterruptHandler handler = slot < 0 ? nullptr : Handlers[slot];
  if (!handler) return CA_FAIL;
  InterruptFrame frame;
  frame.number = (uint8_t)number;
  frame.ax = (uint16_t)ax;
  frame.di = (uint16_t)di;
  frame.deviceAttribute = (uint16_t)deviceAttribute;
  frame.faultSegment = (uint16_t)faultSegment;
  frame.faultOffset = (uint16_t)faultOffset;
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
  uint16_t segment = (uint16_t)(vector >> 16), offset = (uint16_t)vector;
  asm volatile("pushw %%ds\n\t"
               "movw %w1, %%ds\n\t"
               "int $0x21\n\t"
               "popw %%ds"
               :
               : "a"((uint16_t)(0x2500 | number)), "r"(segment), "d"(offset)
               : "memory");
}

/* 35h answers in ES, which the compiler takes to equal DS at all times. */
FarVector DosGetVector(uint8_t number) {
  uint16_t ax = (uint16_t)(0x3500 | number), segment, offset;
  asm volatile("pushw %%es\n\t"
               "int $0x21\n\t"
               "movw %%es, %w1\n\t"
               "popw %%es"
               : "+a"(ax), "=&r"(segment), "=b"(offset)
               :
               : "memory");
  return ((uint32_t)segment << 16) | offset;
}

void InterruptsOff() {
  asm volatile("cli" ::: "memory");
}

void InterruptsOn() {
  asm volatile("sti" ::: "memory");
}

uint16_t ProgramSegment() {
  return CodeSegment();
}

uint16_t StackSpace() {
  uint32_t sp;
  asm volatile("movl %%esp, %0" : "=r"(sp));
  uint16_t top = (uint16_t)sp, end = NearOffset(__bss_end);
  return top > end ? (uint16_t)(top - end) : 0;
}

void DescribeCodeAddress(const void *address, uint16_t *segment, uint16_t *offset) {
  *segment = CodeSegment();
  *offset = NearOffset(address);
}

void DosTerminate(uint8_t returnCode) {
  asm volatile("int $0x21" : : "a"((uint16_t)(0x4C00 | returnCode)) : "memory");
  __builtin_unreachable();
}

/* The INT 20h at PSP:0000; DOS 1.x needs CS to be the PSP's segment, which
** in a .COM it is. */
void DosTerminateOldStyle() {
  asm volatile("pushw %%cs\n\t"
               "pushw $0\n\t"
               "lretw"
               :
               :
               : "memory");
  __builtin_unreachable();
}

void DosMain() {
  StartProgram();
}
