/*
** COPYREC.COM: the DOS calls of a join and nothing else, the yardstick of
** bench/dos_speed.py.
**
**   COPYREC <drive> [<n>]
**
** Opens <drive>VQUAD1.QD to VQUAD3.QD in turn and VORLAN.QD1 in the current
** directory (created when missing, as JOINPAK does it), and moves 139, 296
** and up to 296 records with one 4096-byte read and one 4096-byte write
** each; the third piece stops at its first short read.  No screen, no
** checks beyond the carry.  With <n>, each record also costs n turns of a
** one-instruction loop, work of a known size to calibrate the benchmark.
** Returns 0, or 1 when DOS refuses a call.
*/
#include <cstdint>

extern "C" [[noreturn]] void DosMain();

static uint8_t Record[4096];

[[noreturn]] static void Exit(uint8_t code) {
  asm volatile("int $0x21" : : "a"((uint16_t)(0x4C00 | code)) : "memory");
  __builtin_unreachable();
}

/* INT 21h with AX, BX, CX, DX; AX back, and the program ends on a carry. */
static uint16_t Dos(uint16_t ax, uint16_t bx, uint16_t cx, const void *dx) {
  bool carry;
  asm volatile("int $0x21"
               : "+a"(ax), "+b"(bx), "+c"(cx), "=@ccc"(carry)
               : "d"((uint16_t)(uintptr_t)dx)
               : "memory");
  if (carry) Exit(1);
  return ax;
}

/* As JOINPAK opens its output: open for reading and writing; a missing
** file is created, closed and opened again. */
static uint16_t OpenOrCreate(const char *path) {
  uint16_t ax = 0x3D02;
  bool carry;
  asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "d"((uint16_t)(uintptr_t)path) : "memory");
  if (!carry) return ax;
  Dos(0x3E00, Dos(0x3C00, 0, 0, path), 0, nullptr);
  return Dos(0x3D02, 0, 0, path);
}

void DosMain() {
  static char path[140];
  const volatile uint8_t *tail = reinterpret_cast<const volatile uint8_t *>(0x81);
  uint16_t length = *reinterpret_cast<const volatile uint8_t *>(0x80);
  uint16_t n = 0;
  uint16_t i = 0;
  while (i < length && tail[i] == ' ')
    ++i;
  for (; i < length && tail[i] != ' ' && n < 120; ++i)
    path[n++] = (char)tail[i];
  uint16_t extra = 0;
  for (; i < length; ++i)
    if (tail[i] >= '0' && tail[i] <= '9') extra = (uint16_t)(extra * 10 + (tail[i] - '0'));
  static const char Name[] = "VQUAD1.QD";
  for (uint16_t i = 0; i < sizeof Name; ++i)
    path[n + i] = Name[i];
  uint16_t output = OpenOrCreate("VORLAN.QD1");
  static const uint16_t Counts[3] = {139, 296, 296};
  for (uint16_t piece = 0; piece < 3; ++piece) {
    path[n + 5] = (char)('1' + piece);
    uint16_t source = Dos(0x3D02, 0, 0, path);
    for (uint16_t block = 0; block < Counts[piece]; ++block) {
      uint16_t got = Dos(0x3F00, source, sizeof Record, Record);
      if (piece == 2 && got < sizeof Record) break;
      Dos(0x4000, output, sizeof Record, Record);
      if (extra != 0) {
        uint16_t turns = extra;
        asm volatile("1: loop 1b" : "+c"(turns));
      }
    }
    Dos(0x3E00, source, 0, nullptr);
  }
  Dos(0x3E00, output, 0, nullptr);
  Exit(0);
}
