/*
** ARITH32.COM: the 32-bit multiply and divide that code from wpp calls
** (__U4M and __U4D, src/platform/dos/runtime_watcom.asm), run over a table
** of operands.  For each pair it writes a line to standard output:
**
**   A B A*B A/B A%B
**
** in hexadecimal; tests/dos/dosbox_tests.py runs it in DOSBox, works the
** results out itself and compares.  The table holds the edges: divisors of
** one word and of two, quotients of 0 and 1, the largest values, and random
** pairs.
*/
#include "platform/dos/dos.h"
#include "platform/platform.h"

struct OperandPair {
  uint32_t a, b;
};

/* volatile: the compiler must not work the results out itself. */
static const volatile OperandPair Pairs[] = {
    {0x00000000u, 0x00000001u}, {0x00000001u, 0x00000001u}, {0xFFFFFFFFu, 0x00000001u},
    {0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0x00000002u}, {0x80000000u, 0x80000000u},
    {0x80000000u, 0x0000FFFFu}, {0x00010000u, 0x00010000u}, {0x0000FFFFu, 0x0000FFFFu},
    {0x00010001u, 0x0000FFFFu}, {0xFFFFFFFFu, 0x00010000u}, {0xFFFFFFFFu, 0x0000FFFFu},
    {0xFFFFFFFFu, 0x00010001u}, {0x12345678u, 0x00009ABCu}, {0x9ABCDEF0u, 0x12345678u},
    {0x00000005u, 0x00000007u}, {0x00000007u, 0x00000005u}, {0xFFFFFFFEu, 0xFFFFFFFFu},
    {0x7FFFFFFFu, 0x80000000u}, {0x80000001u, 0x80000000u}, {0xDEADBEEFu, 0x0000000Au},
    {0x00127000u, 0x00001000u}, {0xFFFFFFFFu, 0x00001000u}, {0x00003039u, 0x0000000Au},
    {0x00FFFFFFu, 0x01000000u}, {0x01000000u, 0x00FFFFFFu}, {0xFFFF0000u, 0x0000FFFFu},
    {0x0000FFFFu, 0xFFFF0000u}, {0xAAAAAAAAu, 0x55555555u}, {0x55555555u, 0xAAAAAAAAu},
    {0x00001F70u, 0x0072E63Au}, {0x00007A9Fu, 0x000000F3u}, {0x00A0D0E9u, 0x00002ED7u},
    {0x004BA417u, 0x0000E308u}, {0x00006469u, 0x0000731Au}, {0x1E353F29u, 0x000042D4u},
    {0xC32F9525u, 0x2CA106EDu}, {0x00002B45u, 0x00000033u}, {0x5D93BF78u, 0x000103F6u},
    {0x0000CF7Du, 0x00E44A6Fu}, {0x00375214u, 0x004C87F3u}, {0x00000369u, 0x00007CE3u},
    {0x00386ECAu, 0xBA23814Cu}, {0x0089B3A3u, 0x00004BF6u}, {0x436C13F6u, 0x000069AAu},
    {0x0001332Au, 0x004D9DC8u}, {0x0EB2C190u, 0x00003D1Bu}, {0x7623562Eu, 0x00004A57u},
    {0x00AF164Bu, 0xA1908D8Au}, {0x00003099u, 0x000000A5u}, {0xCE7FA355u, 0x000021A1u},
    {0x0083736Eu, 0x000092E0u}, {0x000000E9u, 0x00338452u}, {0x213449D8u, 0x0001B028u},
    {0x000194D6u, 0xD53DF080u}, {0x8B7C227Bu, 0x000016B4u}, {0x0025DD8Du, 0x000026F5u},
    {0x00142F03u, 0x000000A5u}, {0x0000008Bu, 0x00001A18u}, {0x64B079C9u, 0x942E5D7Fu},
    {0x573C536Au, 0x86DAD9AFu}, {0x000000FCu, 0x000000C5u}, {0xD8F30FA8u, 0x00000003u},
    {0x00D133A3u, 0x00002E6Du}};

static char Line[5 * 9 + 1];

static char *PutHex(char *at, uint32_t value) {
  for (int shift = 28; shift >= 0; shift -= 4)
    *at++ = "0123456789ABCDEF"[(value >> shift) & 0xF];
  *at++ = ' ';
  return at;
}

void DosMain() {
  for (uint16_t i = 0; i < sizeof Pairs / sizeof Pairs[0]; ++i) {
    uint32_t a = Pairs[i].a, b = Pairs[i].b;
    char *at = PutHex(Line, a);
    at = PutHex(at, b);
    at = PutHex(at, a * b);
    at = PutHex(at, a / b);
    at = PutHex(at, a % b);
    at[-1] = '\r';
    *at++ = '\n';
    Int21Counted(DosFunction(FN_WRITE), 1, (uint16_t)(at - Line), NearOffset(Line));
  }
  Int21ToEnd(DosFunction(FN_TERMINATE, 0));
}
