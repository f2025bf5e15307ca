/*
** The PC's code page 437 and Unicode (cp437.cpp).
*/
#ifndef JOINPAK_CP437_H
#define JOINPAK_CP437_H

#include <cstddef>
#include <cstdint>

/* The Unicode character of a code page 437 byte, and back (-1: none). */
uint32_t Cp437ToUnicode(uint8_t byte);
int UnicodeToCp437(uint32_t codePoint);
/* UTF-8 of a code page 437 byte; returns its length. */
size_t Cp437ToUtf8(uint8_t byte, char out[4]);

#endif
