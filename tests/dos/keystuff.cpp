/*
** KEYSTUFF.COM: puts keys into the BIOS keyboard queue (INT 16h 05h) for
** the next program to read, as if they had been typed.  The command tail
** gives the BIOS key words in hex, scan code first: KEYSTUFF 1C0D 3B00.
** The queue holds 15 keys; a key it refuses ends the program with 1.
*/
#include <cstdint>

extern "C" [[noreturn]] void DosMain();

[[noreturn]] static void Exit(uint8_t code) {
  asm volatile("int $0x21" : : "a"((uint16_t)(0x4C00 | code)) : "memory");
  __builtin_unreachable();
}

static int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void DosMain() {
  const volatile uint8_t *tail = reinterpret_cast<const volatile uint8_t *>(0x81);
  uint16_t length = *reinterpret_cast<const volatile uint8_t *>(0x80);
  uint16_t i = 0;
  for (;;) {
    while (i < length && tail[i] == ' ')
      ++i;
    if (i >= length) Exit(0);
    uint16_t key = 0;
    for (int n = 0; n < 4; ++n, ++i) {
      int digit = i < length ? HexDigit(tail[i]) : -1;
      if (digit < 0) Exit(2);
      key = (uint16_t)(key << 4 | digit);
    }
    uint16_t ax = 0x0500;
    asm volatile("int $0x16" : "+a"(ax) : "c"(key) : "memory", "cc");
    if ((uint8_t)ax != 0) Exit(1);
  }
}
