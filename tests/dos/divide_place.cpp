/*
** DIVTEST.COM: the place the DOS platform gives for a divide fault, built
** on the same platform as JOINPAK.COM (its start, its vector entries, the
** handler's frame), for each DOS build.
**
** The 8086 and 8088 push the address after the DIV that faults, the 80186
** and later the DIV itself; the platform gives the place after it on every
** processor.  Without a command tail this program divides by zero in
** DivideByZero, the compiler's own DIV (the test finds it in the map and
** disassembles it).  With a tail of one digit k it runs encoding k of the
** table below, a DIV or IDIV of the zero at Zero32 put together in
** CodeBuffer, and the place after it is known here.  It writes
**
**   PLACE ssss:oooo          (the segment and offset the handler was given)
**   PLACE ssss:oooo END eeee (for encoding k: eeee, the end of the DIV)
**
** to standard output, puts the vector back and ends with 0; without a fault
** it ends with 1, and with 2 for a k that is not in the table.
*/
#include "platform/platform.h"

static volatile uint16_t Zero;
/* Where the quotient goes: a quotient nobody reads is no reason to divide. */
static volatile uint16_t Quotient;
static volatile uint32_t Zero32;
static FarVector OldDivide;

NO_INLINE void DivideByZero(uint16_t dividend);

void DivideByZero(uint16_t dividend) {
  Quotient = (uint16_t)(dividend / Zero);
}

/* A DIV or IDIV of [Zero32]: its bytes up to the displacement, their
** count, and the displacement's size (2 or 4).  Encodings 3 and on need a
** 386 (the operand and address size prefixes). */
struct Encoding {
  uint8_t bytes[5];
  uint8_t count, displacement;
};

static const Encoding Encodings[] = {
    {{0xF7, 0x36}, 2, 2},                   /* div word [disp16] */
    {{0xF6, 0x36}, 2, 2},                   /* div byte [disp16] */
    {{0x2E, 0xF7, 0x3E}, 3, 2},             /* idiv word cs:[disp16] */
    {{0x66, 0xF7, 0x36}, 3, 2},             /* div dword [disp16] */
    {{0x67, 0xF7, 0x35}, 3, 4},             /* div word [disp32] */
    {{0x67, 0x66, 0xF7, 0x34, 0x25}, 5, 4}, /* div dword [disp32], by a SIB without base */
};

/* Run as code: in a .COM, code and data share the segment. */
static uint8_t CodeBuffer[16];
static uint16_t EncodingEnd;

static void PutHex(char *at, uint16_t value) {
  static const char Hex[] = "0123456789ABCDEF";
  for (int i = 0; i < 4; ++i)
    at[i] = Hex[(value >> (12 - 4 * i)) & 15];
}

static uint8_t Seen(InterruptFrame *frame) {
  char line[] = "PLACE ssss:oooo END eeee\r\n";
  PutHex(line + 6, frame->faultSegment);
  PutHex(line + 11, frame->faultOffset);
  uint16_t length = 15;
  if (EncodingEnd != 0) {
    PutHex(line + 20, EncodingEnd);
    length = 24;
  }
  line[length] = '\r';
  line[length + 1] = '\n';
  DosSetVector(0x00, OldDivide);
  DosWrite(1, line, (uint16_t)(length + 2));
  DosTerminate(0);
}

/* Encoding `k` of the table, in CodeBuffer, then a return. */
static bool PutEncoding(uint16_t k) {
  if (k >= sizeof Encodings / sizeof Encodings[0]) return false;
  const Encoding &e = Encodings[k];
  uint16_t at = 0;
  for (; at < e.count; ++at)
    CodeBuffer[at] = e.bytes[at];
  uint16_t address = (uint16_t)(uintptr_t)&Zero32;
  for (uint16_t i = 0; i < e.displacement; ++i, ++at)
    CodeBuffer[at] = (uint8_t)(i < 2 ? address >> (8 * i) : 0);
  EncodingEnd = (uint16_t)((uint16_t)(uintptr_t)CodeBuffer + at);
  CodeBuffer[at] = 0xC3;
  return true;
}

void StartProgram() {
  uint8_t tail = FarPeekByte(ProgramSegment(), 0x80);
  uint8_t digit = FarPeekByte(ProgramSegment(), 0x82);
  if (tail >= 2 && !PutEncoding((uint16_t)(digit - '0'))) DosTerminate(2);
  OldDivide = DosGetVector(0x00);
  DosSetVector(0x00, HandlerVector(0x00, Seen));
  if (EncodingEnd != 0)
    reinterpret_cast<void (*)()>(reinterpret_cast<uintptr_t>(CodeBuffer))();
  else
    DivideByZero(1000);
  DosSetVector(0x00, OldDivide);
  DosTerminate(1);
}
