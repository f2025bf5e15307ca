/*
** The place a divide fault is given: the one after the DIV or IDIV, on
** every processor.  Apart from the rest of dos_machine.cpp so that the
** decoding can be tried on the host over every encoding, with the code read
** through FarPeekByte as the program reads it.
*/
#ifndef JOINPAK_DIVIDE_PLACE_H
#define JOINPAK_DIVIDE_PLACE_H

#include "platform/platform.h"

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
** 80186 and later push the DIV itself (`countMasked`: this is one of them,
** as a shift by CL = 32 tells).  The place given is the one after it on
** every processor, as a failing call's place is the one after the call.  A
** fault that stands on no DIV keeps the place it came with. */
static uint16_t PlaceAfterDivide(bool countMasked, uint16_t segment, uint16_t offset) {
  if (!countMasked) return offset;
  return (uint16_t)(offset + DivideLength(segment, offset));
}

#endif
