/*
** SCRDUMP.COM: writes the active text page into files of the current
** directory, for the DOSBox tests to compare after a run.
**
**   SCREEN.TXT  the characters, one line per row, each ended by CR LF
**   SCREEN.BIN  the raw cells, character and attribute
**   STATE.TXT   "RR CCC SSSS": the cursor's row and column, 1-based, and
**               the segment this program was loaded at, in hex (a program
**               run just before it from the same shell got the same one)
**
** It reads the page from the BIOS data area: mode, columns, rows, the page
** offset and the page's cursor word.  Built like JOINPAK.COM, on its crt0.
*/
#include <cstdint>

#include "platform/dos/dos.h" /* the platform's far-memory reads */

extern "C" [[noreturn]] void DosMain();

static uint8_t Row[2 * 132 + 2];

static uint16_t Dos(uint16_t ax, uint16_t bx, uint16_t cx, const void *dx, bool *failed) {
  bool carry;
  asm volatile("int $0x21"
               : "+a"(ax), "+b"(bx), "+c"(cx), "=@ccc"(carry)
               : "d"((uint16_t)(uintptr_t)dx)
               : "memory");
  if (carry) *failed = true;
  return ax;
}

[[noreturn]] static void Exit(uint8_t code) {
  asm volatile("int $0x21" : : "a"((uint16_t)(0x4C00 | code)) : "memory");
  __builtin_unreachable();
}

static uint16_t Create(const char *name, bool *failed) {
  return Dos(0x3C00, 0, 0, name, failed);
}

static void Write(uint16_t handle, const void *bytes, uint16_t count, bool *failed) {
  if (Dos(0x4000, handle, count, bytes, failed) != count) *failed = true;
}

static void Close(uint16_t handle, bool *failed) {
  Dos(0x3E00, handle, 0, nullptr, failed);
}

void DosMain() {
  enum { BDA = 0x40 };
  uint8_t mode = PeekByte(BDA, 0x49);
  uint16_t columns = PeekWord(BDA, 0x4A);
  uint16_t rows = (uint16_t)(PeekByte(BDA, 0x84) + 1);
  uint16_t start = PeekWord(BDA, 0x4E);
  uint8_t page = PeekByte(BDA, 0x62);
  uint16_t cursor = PeekWord(BDA, (uint16_t)(0x50 + 2 * page));
  uint16_t segment = mode == 7 ? 0xB000 : 0xB800;
  if (columns > 132 || rows > 60) Exit(2);

  bool failed = false;
  uint16_t text = Create("SCREEN.TXT", &failed);
  uint16_t raw = Create("SCREEN.BIN", &failed);
  if (failed) Exit(1);
  for (uint16_t r = 0; r < rows; ++r) {
    uint16_t base = (uint16_t)(start + 2 * r * columns);
    for (uint16_t c = 0; c < 2 * columns; ++c)
      Row[c] = PeekByte(segment, (uint16_t)(base + c));
    Write(raw, Row, (uint16_t)(2 * columns), &failed);
    for (uint16_t c = 0; c < columns; ++c)
      Row[c] = Row[2 * c];
    Row[columns] = 13;
    Row[columns + 1] = 10;
    Write(text, Row, (uint16_t)(columns + 2), &failed);
  }
  Close(text, &failed);
  Close(raw, &failed);

  static const char Hex[] = "0123456789ABCDEF";
  char state[11];
  uint8_t row = (uint8_t)((cursor >> 8) + 1), column = (uint8_t)((cursor & 0xFF) + 1);
  uint16_t own;
  asm volatile("movw %%cs, %0" : "=r"(own));
  state[0] = (char)('0' + row / 10);
  state[1] = (char)('0' + row % 10);
  state[2] = ' ';
  state[3] = (char)('0' + column / 100);
  state[4] = (char)('0' + column / 10 % 10);
  state[5] = (char)('0' + column % 10);
  state[6] = ' ';
  for (int i = 0; i < 4; ++i)
    state[7 + i] = Hex[(own >> (12 - 4 * i)) & 15];
  uint16_t file = Create("STATE.TXT", &failed);
  Write(file, state, sizeof state, &failed);
  Close(file, &failed);
  Exit(failed ? 1 : 0);
}
