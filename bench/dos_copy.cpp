/*
** COPYREC.COM: the DOS calls of a join and nothing else, the yardstick of
** bench/dos_speed.py.
**
**   COPYREC <drive> [<n> [<m> [c]]]
**
** Opens <drive>VQUAD1.QD to VQUAD3.QD in turn and VORLAN.QD1 in the current
** directory (created when missing, as JOINPAK does it), and moves 139, 296
** and up to 296 records with one 4096-byte read and one 4096-byte write
** each; the third piece stops at its first short read.  No screen, no
** checks beyond the carry.  With <n>, each record also costs n turns of a
** one-instruction loop after its write, and with <m>, m turns between its
** read and its write: work of a known size and place to calibrate the
** benchmark.  With c, each record also makes the screen calls of JOINPAK's
** counter with the least work around them: the cursor placed by INT 10h
** 02h, 12 cells stored, the BIOS's cursor word set twice, before the read
** (after it on the third piece, as JOINPAK shows that counter).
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

/* `turns` executed instructions (none for 0). */
static void Spend(uint16_t turns) {
  if (turns != 0) asm volatile("1: loop 1b" : "+c"(turns));
}

/* The counter's screen calls, as JOINPAK makes them, and nothing else. */
static void Counter() {
  static const uint16_t Cells[12] = {0x0751, 0x0755, 0x0741, 0x0744, 0x0720, 0x073D,
                                     0x0720, 0x0720, 0x0731, 0x0732, 0x0733, 0x0720};
  uint16_t ax = 0x0200, bx = 0, dx = 0x0B27;
  asm volatile("pushw %%ds\n\t"
               "pushw %%es\n\t"
               "pushl %%ebp\n\t"
               "int $0x10\n\t"
               "popl %%ebp\n\t"
               "popw %%es\n\t"
               "popw %%ds"
               : "+a"(ax), "+b"(bx), "+d"(dx)
               :
               : "ecx", "esi", "edi", "memory", "cc");
  uint16_t si = (uint16_t)(uintptr_t)Cells, di = 2 * (11 * 80 + 39), cx = 12;
  asm volatile("pushw %%es\n\t"
               "movw %w3, %%es\n\t"
               "rep movsw\n\t"
               "popw %%es\n\t"
               "movw %w4, %%gs\n\t"
               "movw $0x0B2E, %%gs:0x50\n\t"
               "movw $0x0B33, %%gs:0x50"
               : "+S"(si), "+D"(di), "+c"(cx)
               : "r"((uint16_t)0xB800), "r"((uint16_t)0x40)
               : "memory");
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
  uint16_t extra[2] = {0, 0};
  for (uint16_t k = 0; k < 2; ++k) {
    while (i < length && tail[i] == ' ')
      ++i;
    for (; i < length && tail[i] >= '0' && tail[i] <= '9'; ++i)
      extra[k] = (uint16_t)(extra[k] * 10 + (tail[i] - '0'));
  }
  while (i < length && tail[i] == ' ')
    ++i;
  bool counter = i < length && tail[i] == 'c';
  static const char Name[] = "VQUAD1.QD";
  for (uint16_t i = 0; i < sizeof Name; ++i)
    path[n + i] = Name[i];
  uint16_t output = OpenOrCreate("VORLAN.QD1");
  static const uint16_t Counts[3] = {139, 296, 296};
  for (uint16_t piece = 0; piece < 3; ++piece) {
    path[n + 5] = (char)('1' + piece);
    uint16_t source = Dos(0x3D02, 0, 0, path);
    /* The yardstick's own loop stays as lean as the calls allow. */
    if (!counter && extra[0] == 0 && extra[1] == 0) {
      for (uint16_t block = 0; block < Counts[piece]; ++block) {
        uint16_t got = Dos(0x3F00, source, sizeof Record, Record);
        if (piece == 2 && got < sizeof Record) break;
        Dos(0x4000, output, sizeof Record, Record);
      }
    } else {
      for (uint16_t block = 0; block < Counts[piece]; ++block) {
        if (counter && piece != 2) Counter();
        uint16_t got = Dos(0x3F00, source, sizeof Record, Record);
        if (piece == 2 && got < sizeof Record) break;
        if (counter && piece == 2) Counter();
        Spend(extra[1]);
        Dos(0x4000, output, sizeof Record, Record);
        Spend(extra[0]);
      }
    }
    Dos(0x3E00, source, 0, nullptr);
  }
  Dos(0x3E00, output, 0, nullptr);
  Exit(0);
}
