/*
** DIVTEST.COM: the place the DOS platform gives for a divide fault, built
** on the same platform as JOINPAK.COM (its start, its vector entries, the
** handler's frame), for each DOS build.
**
** The 8086 and 8088 push the address after the DIV that faults, the 80186
** and later the DIV itself; the platform gives the place after it on every
** processor.  This program divides by zero in DivideByZero (the test finds
** that DIV in the map and disassembles it), writes
**
**   PLACE ssss:oooo
**
** (the segment and offset the handler was given) to standard output, puts
** the vector back and ends with 0; without a fault it ends with 1.
*/
#include "platform/platform.h"

static volatile uint16_t Zero;
static FarVector OldDivide;

NO_INLINE uint16_t DivideByZero(uint16_t dividend);

uint16_t DivideByZero(uint16_t dividend) {
  return (uint16_t)(dividend / Zero);
}

static void PutHex(char *at, uint16_t value) {
  static const char Hex[] = "0123456789ABCDEF";
  for (int i = 0; i < 4; ++i)
    at[i] = Hex[(value >> (12 - 4 * i)) & 15];
}

static uint8_t Seen(InterruptFrame *frame) {
  char line[] = "PLACE ssss:oooo\r\n";
  PutHex(line + 6, frame->faultSegment);
  PutHex(line + 11, frame->faultOffset);
  DosSetVector(0x00, OldDivide);
  DosWrite(1, line, (uint16_t)(sizeof line - 1));
  DosTerminate(0);
}

void StartProgram() {
  OldDivide = DosGetVector(0x00);
  DosSetVector(0x00, HandlerVector(0x00, Seen));
  DivideByZero(1000);
  DosSetVector(0x00, OldDivide);
  DosTerminate(1);
}
